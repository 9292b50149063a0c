#pragma once
// TF_RAnteMortemV3, the "Relatório Ante Mortem" form, and the report entry the host calls.
//
// The clerk picks a company (0 for all; F3 or the search button opens the company lookup),
// a slaughter date, an ordering and whether the travel times are hidden, then presses
// "&Visualiza" or "&Imprime". Both run B_VisualizaClick through the print form's click guard
// (C_Print_Form5.h): the report is rendered to "relatorio.pdf" and "verso.pdf" in the user's
// private temporary folder (platform::privateTempDir()), merged into "AnteMortem.pdf" and
// that file is handed to the desktop's PDF viewer (shell::AbrirArquivo). An empty date or a
// day without lots ends the run with a warning and writes nothing.
//
// Every query runs on the shared database "Data_Base" (shell::DataModule_Library) and the
// company lookup uses the library-wide lookup dialog (lookup::F_PesquisaGlobal5); both are
// made by the library's start-up. Everything runs on the user-interface thread.

#include <forms/C_Print_Form5.h>

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace korva::antemortem {

class TF_RAnteMortemV3 : public forms::TF_Print_Form5 {
    Q_OBJECT
public:
    explicit TF_RAnteMortemV3(QWidget* parent = nullptr);
    ~TF_RAnteMortemV3() override;

    // The controls of the client area; all owned by the form.
    QLabel* Label1;             // "Empresa"
    QLineEdit* edEmpresa;       // company code, digits only; empty reads as 0
    QToolButton* b_empresa;     // opens the company lookup
    QLabel* lblEmpresa;         // the company's name, bold navy
    QLabel* Label2;             // "Data Abate"
    QLineEdit* cxDataAbate;     // slaughter date, masked "dd/mm/yyyy", with a calendar
    QLabel* Label3;             // "Ordenar por"
    QWidget* cxOrdenacao;       // two radio buttons without a border
    QRadioButton* rbNumeroLote; // "Número do Lote", index 0
    QRadioButton* rbSequencia;  // "Sequência de Abate", index 1
    QCheckBox* cbTempoViagem;   // "Ocultar Tempo de Viagem"

    // The company code in the edit (its integer part; 0 when empty).
    int empresa() const;
    // The date typed in cxDataAbate; invalid while it is empty, incomplete or no real date.
    QDate dataAbate() const;
    void setDataAbate(const QDate& date);
    // The chosen ordering's index: 0 lot number, 1 slaughter sequence.
    int ordenacao() const;

    // The text lblEmpresa shows for a company code: "< Todas >" for 0, the company's
    // Razao_Social, or empty text when no company has that code. Database errors reach the
    // caller.
    QString DescricaoEmpresa(int codigo) const;

    // Shows the session's default company with its name and today's date.
    void FormShow(QObject* sender) override;
    // Refreshes lblEmpresa from edEmpresa.
    void edEmpresaExit(QObject* sender);
    // F3 in edEmpresa clicks b_empresa; the key goes on to the edit. True when it was F3.
    bool edEmpresaKeyDown(QObject* sender, int key);
    // Opens the company lookup; a chosen company goes into edEmpresa and its name into
    // lblEmpresa, a cancelled lookup changes nothing.
    void b_empresaClick(QObject* sender);
    // The report run, for both tool bar buttons.
    void B_VisualizaClick(QObject* sender) override;

    // The empty mask of cxDataAbate: what its display text is when no digit was typed.
    static const QString kEmptyDateMask; // "  /  /    "
    // The statement of the company lookup.
    static const QString kCompanyLookupSql;

private:
    void showCalendar();
    QButtonGroup* m_ordenacao;
};

// The form made by the latest call of Ex_F_RAnteMortemV3; null once that form is freed.
extern QPointer<TF_RAnteMortemV3> F_RAnteMortemV3;

// The warning of a modal call whose clocks disagree.
inline constexpr char16_t kClockMismatchMessage[] =
    u"Data/hora do servidor é muito diferente do computador local.";

// True when the server's and the local clock are more than exactly three hours apart, in
// either direction. Both are wall-clock readings of the same kind.
bool relogiosDivergentes(const QDateTime& servidor, const QDateTime& local);

// The local clock the form and the clock check read; by default the computer's. Returns
// the previous one; an empty function restores the computer's.
using RelogioLocal = std::function<QDateTime()>;
RelogioLocal setRelogioLocal(RelogioLocal relogio);
QDateTime agoraLocal();

// The report entry. Creates a new form and points F_RAnteMortemV3 at it.
//   modal: reads the server's clock (shell::DataHoraServidor) and the local one; when they
//          disagree (relogiosDivergentes) shows kClockMismatchMessage and does not show the
//          form; otherwise shows it modally. The form is freed before returning.
//   modeless: shows the form and returns at once, without a clock check. Closing the form
//          hides it; it is freed when `owner` is destroyed (the plug-in passes the library's
//          application object, which LibExit frees), or by the caller when there is none.
// Any exception goes to the application exception handler and never reaches the caller.
// Needs a QApplication: without one it writes a line to the error output and does nothing.
void Ex_F_RAnteMortemV3(bool modal, QObject* owner = nullptr);

} // namespace korva::antemortem
