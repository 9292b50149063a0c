#pragma once
// TF_Print_Form5: the base of the suite's report forms. Its tool bar offers Visualiza
// (the report on screen), Imprime (print it), Exportar and Envia (hidden until a derived
// form shows them) and Sair (close). What Visualiza and Imprime do is the derived form's:
// the base's B_VisualizaClick and B_ImprimeClick do nothing.
//
// The click guard. FormCreate records the handlers bound to `B_Visualiza` and `B_Imprime`
// at that moment (by default B_VisualizaClick and B_ImprimeClick, virtual, so a derived
// override is what gets recorded; a derived form may also bind a button to another handler
// in its constructor) and binds both buttons to guarded wrappers. A guarded click:
//   1. takes the focus from the focused control, so that its exit handling runs first; an
//      exception there ends the click;
//   2. while another guarded click is running (one flag for both buttons), ends silently;
//   3. runs the recorded handler with the same sender and releases the flag however it
//      ends (return, exception, silent abort); an exception goes on to the application
//      exception handler.
// Binding a guarded button again after creation bypasses the guard. `B_Exportar` and
// `B_Envia` are never guarded.
//
// The translator `siLang_F_Print_Form5` follows the library's main language dispatcher and
// sets the form caption, the buttons' captions and hints (all but `B_Exportar`, which keeps
// "E&xportar" in every language) and the message boxes' captions and buttons. A derived
// form that sets its own caption replaces the caption entry (setTexts) or removes it.
//
// Preview() shows a report in the preview window.
//
// Not resizable; key preview with the Enter rule; no Esc shortcut. Make it with
// createForm<T>() (Form.h).

#include "Form.h"
#include "PageViewer.h"
#include "Relatorio.h"
#include "ToolBar.h"
#include "Translator.h"

#include <QSize>

#include <memory>

class QPrintDialog;

namespace korva::db {
class Query;
}

namespace korva::forms {

class TF_Print_Form5 : public Form {
    Q_OBJECT
public:
    explicit TF_Print_Form5(QWidget* parent = nullptr);
    ~TF_Print_Form5() override;

    // The tool bar strip and its parts; all owned by the form.
    ToolBarPanel* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QWidget* ToolBar1;
    QFrame* Bevel_Panel;
    ToolBarButton* B_Visualiza; // "&Visualiza", "Exibir o relatório em vídeo"
    ToolBarButton* B_Imprime;   // "&Imprime", "Imprimir o relatório"
    ToolBarButton* B_Exportar;  // "E&xportar", "Exportar"; hidden, no handler
    ToolBarButton* B_Envia;     // "&Envia", "Enviar E-mail"; hidden, no handler
    ToolBarButton* B_Sair;      // "&Sair", "Fechar a janela"
    QFrame* ToolButton1;        // divider after the buttons
    Translator* siLang_F_Print_Form5;

    // The printer dialog, with the page-range option; made on first use.
    QPrintDialog* PrintDialog1();

    // Lets the application process its pending events once, then installs the click guard.
    void FormCreate(QObject* sender) override;
    // The Enter rule.
    void FormKeyPress(QObject* sender, QChar& key) override;
    // The report work of a derived form; nothing in the base.
    virtual void B_VisualizaClick(QObject* sender);
    virtual void B_ImprimeClick(QObject* sender);
    // Closes the form.
    virtual void B_SairClick(QObject* sender);
    // Runs the printer dialog and ignores its result; no control of the base is bound to it.
    virtual void B_ConfiguraClick(QObject* sender);
    // Closes the form; no control of the base is bound to it.
    virtual void ToolButton6Click(QObject* sender);
    // Shows the report in the preview window (TF_Preview, U_Preview.h), modally: creates it
    // without an owner in F_Preview, runs its Execute and releases it (deferred) however
    // that ends. The producer lays the report out; the window calls it once. An incremental
    // producer's pages show as they are laid out, page 1 first.
    void Preview(QObject* sender, PageViewer::Producer report);
    void Preview(QObject* sender, PageViewer::IncrementalProducer report);

    // True while a guarded click is running.
    bool isClickGuardBusy() const { return BotaoClicado; }

    // The exports (PrintFormExports.cpp; what each writes is told there).
    void exportar_excel(db::Query& Q_Registro, const QString& caminho, int NumeroTotalColunas);
    void exportar_excel2(db::Query& Q_Registro, const QString& caminho);
    void exportar_pdf(const Relatorio& ppRelatorio, const QString& caminho);
    // Opens the export dialog (TF_RelatorioExportar) modally over the query and the report.
    void exportar_relatorio(db::Query* Q_Registro, const Relatorio* ppRelatorio,
                            int NumeroTotalColunas);
    // Opens a spreadsheet with the desktop's spreadsheet program, or warns.
    void AbrirPlanilha(const QString& arquivo);
    void AbrirNoExcel(const QString& arquivo);
    void AbrirNoOpenOffice(const QString& arquivo);

    static constexpr QSize kClientSize{481, 199};

protected:
    // The guarded wrappers bound to B_Visualiza and B_Imprime by FormCreate.
    void B_VisualizaClickProtegido(QObject* sender);
    void B_ImprimeClickProtegido(QObject* sender);

private:
    void runGuardedClick(const ToolBarButton::ClickHandler& recorded, QObject* sender);

    bool BotaoClicado = false;
    bool m_guardInstalled = false;
    ToolBarButton::ClickHandler EventoVisualizaFilho;
    ToolBarButton::ClickHandler EventoImprimeFilho;
    QPrintDialog* m_printDialog = nullptr;

    // The spreadsheet writer's workbook as it stands between exportar_excel2 calls.
    struct XlsWorkbookState {
        QString fileName;
        int sheetCount = 1;
    } XLS;
};

} // namespace korva::forms
