#pragma once
// TF_RelatorioExportar: the dialog "Exportar" that writes a report's data as a spreadsheet
// or the report itself as a PDF file, through a print form's exports (C_Print_Form5.h).
//
// The print form's exportar_relatorio fills Q_Registro, ppRelatorio and
// NumeroTotalColunas, shows the dialog modally and releases it. The dialog's creation makes
// its own print form (F_Print_Form5), released with the dialog, so consecutive spreadsheet
// exports of one dialog share one workbook state. It opens with "Excel" selected and an
// empty path, and stays open for any number of exports.
//
// "Salvar" (B_LocalizaClick) answers Alt+A: "&Sair" takes Alt+S, so the caption underlines
// its first letter that is free ("S&alvar"). It writes the file:
//   - an empty path: the message "Não foi informado o caminho para salvar o arquivo. Por
//     favor, verifique!", the path edit gets the focus, nothing is written;
//   - "Excel" (index 0): exportar_excel2 of the query to the path exactly as typed;
//   - anything else ("PDF", or a typed text that is no item): exportar_pdf of the report to
//     the path followed by ".pdf", whatever the path already ends with.
// The folder button, next after the path in the tab order, fills the path from a save dialog
// whose default extension is "xlsx".

#include "C_Consult_Form5.h"
#include "Relatorio.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korva::db {
class Query;
}

namespace korva::forms {

class TF_Print_Form5;

class TF_RelatorioExportar : public TF_Consult_Form5 {
    Q_OBJECT
public:
    explicit TF_RelatorioExportar(QWidget* parent = nullptr);
    ~TF_RelatorioExportar() override;

    QLabel* Label1;                  // "Formato"
    QComboBox* cxComboFormaExportar; // "Excel", "PDF"; text may be typed
    QLabel* Label11;                 // "Caminho"
    QLineEdit* caminho;              // the file path
    QToolButton* b_arquivo;          // the folder button
    QFileDialog* SaveDialog1;        // default extension "xlsx"

    db::Query* Q_Registro = nullptr;        // the data for "Excel"
    const Relatorio* ppRelatorio = nullptr; // the report for "PDF"
    int NumeroTotalColunas = 0;             // kept, not used by the dialog

    // Makes the dialog's print form.
    void FormCreate(QObject* sender) override;
    // Selects "Excel".
    void FormShow(QObject* sender) override;
    // Releases the dialog's print form.
    void FormDestroy(QObject* sender) override;
    // Runs the save dialog; a confirmed name goes into `caminho`.
    void b_arquivoClick(QObject* sender);
    // "Salvar": writes the file (see above).
    void B_LocalizaClick(QObject* sender) override;

    // The print form that runs this dialog's exports (null before creation).
    TF_Print_Form5* printForm() const { return m_printForm; }

    static constexpr QSize kClientSize{489, 168};

private:
    TF_Print_Form5* m_printForm = nullptr;
};

// The library-wide references of the dialog and of its print form; null while no dialog
// is open.
extern TF_RelatorioExportar* F_RelatorioExportar;
extern TF_Print_Form5* F_Print_Form5;

} // namespace korva::forms
