/*
 * Builds the tool bar window that report forms derive from and lets only one report click run at a
 * time. The constructor binds the buttons to the virtual click methods and registers the texts in
 * three languages. FormCreate then moves the handlers it finds on the two report buttons into
 * members and binds wrappers instead, so a click goes from button to wrapper to runGuardedClick to
 * the recorded handler. Bindings made in a derived constructor are kept, since FormCreate reads
 * them later. Preview needs none of this state: it hands a report to the shared F_Preview window.
 */
#include "C_Print_Form5.h"

#include "ExceptionRoute.h"
#include "LanguageDispatcher.h"
#include "U_Preview.h"

#include <report/Printer.h>

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

namespace korva::forms {

TF_Print_Form5::TF_Print_Form5(QWidget* parent)
    : Form(parent)
    , Panel_ToolBar(new ToolBarPanel(this))
    , Panel_TopToolBar(Panel_ToolBar->topSpacer())
    , ToolBar1(Panel_ToolBar->toolBar())
    , Bevel_Panel(Panel_ToolBar->bevel())
    , B_Visualiza(new ToolBarButton(QStringLiteral("B_Visualiza"), QStringLiteral("&Visualiza"),
                                    QStringLiteral("Exibir o relatório em vídeo"), ToolBar1))
    , B_Imprime(new ToolBarButton(QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                  QStringLiteral("Imprimir o relatório"), ToolBar1))
    , B_Exportar(new ToolBarButton(QStringLiteral("B_Exportar"), QStringLiteral("E&xportar"),
                                   QStringLiteral("Exportar"), ToolBar1))
    , B_Envia(new ToolBarButton(QStringLiteral("B_Envia"), QStringLiteral("&Envia"),
                                QStringLiteral("Enviar E-mail"), ToolBar1))
    , B_Sair(new ToolBarButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                               QStringLiteral("Fechar a janela"), ToolBar1))
    , ToolButton1(ToolBarPanel::makeDivider(QStringLiteral("ToolButton1"), 8, ToolBar1))
    , siLang_F_Print_Form5(new Translator(this)) {
    setObjectName(QStringLiteral("F_Print_Form5"));
    setWindowTitle(QStringLiteral("Relatorio"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setKeyPreview(true);

    // The casts give the braced list one element type; without them the button and frame pointers
    // would not deduce to a common one.
    for (QWidget* w : {static_cast<QWidget*>(B_Visualiza), static_cast<QWidget*>(B_Imprime),
                       static_cast<QWidget*>(B_Exportar), static_cast<QWidget*>(B_Envia),
                       static_cast<QWidget*>(B_Sair), static_cast<QWidget*>(ToolButton1)})
        Panel_ToolBar->addToolBarWidget(w);
    B_Exportar->hide();
    B_Envia->hide();

    // Each lambda makes a virtual call at click time, so a derived override is reached although
    // the binding is made while the base is still being constructed.
    B_Visualiza->setOnClick([this](QObject* sender) { B_VisualizaClick(sender); });
    B_Imprime->setOnClick([this](QObject* sender) { B_ImprimeClick(sender); });
    B_Sair->setOnClick([this](QObject* sender) { B_SairClick(sender); });

    // In each entry the first text repeats the Portuguese literal set above, so a change of
    // caption or hint has to be made in both places.
    Translator* t = siLang_F_Print_Form5;
    t->setObjectName(QStringLiteral("siLang_F_Print_Form5"));
    t->setTexts(this, "windowTitle",
                {QStringLiteral("Relatorio"), QStringLiteral("Reporte"), QStringLiteral("Report")});
    t->setTexts(B_Visualiza, "text",
                {QStringLiteral("&Visualiza"), QStringLiteral("&Ver"), QStringLiteral("&View")});
    t->setTexts(B_Imprime, "text",
                {QStringLiteral("&Imprime"), QStringLiteral("&Imprime"), QStringLiteral("&Print")});
    t->setTexts(B_Envia, "text",
                {QStringLiteral("&Envia"), QStringLiteral("&Envia"), QStringLiteral("&Send")});
    t->setTexts(B_Sair, "text",
                {QStringLiteral("&Sair"), QStringLiteral("&Salir"), QStringLiteral("E&xit")});
    t->setTexts(B_Visualiza, "toolTip",
                {QStringLiteral("Exibir o relatório em vídeo"),
                 QStringLiteral("Vea el informe en video"),
                 QStringLiteral("View the report on video")});
    t->setTexts(B_Imprime, "toolTip",
                {QStringLiteral("Imprimir o relatório"), QStringLiteral("Imprimir el informe"),
                 QStringLiteral("Print the report")});
    t->setTexts(B_Envia, "toolTip",
                {QStringLiteral("Enviar E-mail"), QStringLiteral("Enviar correo"),
                 QStringLiteral("Send E-mail")});
    t->setTexts(B_Sair, "toolTip",
                {QStringLiteral("Fechar a janela"), QStringLiteral("Cierre la ventana"),
                 QStringLiteral("Close the window")});
    // Language numbers start at 1, not 0.
    for (int language = 1; language <= 3; ++language)
        t->setMessageBoxTexts(language, MessageBoxTexts::forLanguage(language));
    t->setDispatcher(LanguageDispatcher::main());
}

TF_Print_Form5::~TF_Print_Form5() = default;

// Later calls return the same dialog object through m_printDialog.
QPrintDialog* TF_Print_Form5::PrintDialog1() {
    if (!m_printDialog) {
        m_printDialog = report::newPrintDialog(this, report::Printer::PageRangeOption,
                                               QStringLiteral("PrintDialog1"));
    }
    return m_printDialog;
}

void TF_Print_Form5::FormCreate(QObject* sender) {
    Form::FormCreate(sender);
    QCoreApplication::processEvents();
    // Installed once: recording the wrappers themselves would make them call themselves.
    if (!m_guardInstalled) {
        m_guardInstalled = true;
        // The handlers must be read before setOnClick replaces them. A derived FormCreate that
        // binds a button before calling this one gets its handler recorded too.
        EventoVisualizaFilho = B_Visualiza->onClick();
        EventoImprimeFilho = B_Imprime->onClick();
        B_Visualiza->setOnClick([this](QObject* s) { B_VisualizaClickProtegido(s); });
        B_Imprime->setOnClick([this](QObject* s) { B_ImprimeClickProtegido(s); });
    }
    // Outside the block above: a repeated call clears the busy flag but keeps the recorded
    // handlers.
    BotaoClicado = false;
}

// The key is passed by reference, so the Enter rule sees it as the base class left it.
void TF_Print_Form5::FormKeyPress(QObject* sender, QChar& key) {
    Form::FormKeyPress(sender, key);
    applyEnterRule(key);
}

void TF_Print_Form5::B_VisualizaClick(QObject*) {}

void TF_Print_Form5::B_ImprimeClick(QObject*) {}

void TF_Print_Form5::B_SairClick(QObject*) {
    close();
}

void TF_Print_Form5::B_ConfiguraClick(QObject*) {
    report::execPrintDialog(PrintDialog1());
}

void TF_Print_Form5::ToolButton6Click(QObject*) {
    close();
}

namespace {

// One body serves both producer types. The release is armed before the window is made, so an
// exception from createForm or Execute also resets F_Preview; the null test covers a failure
// before the assignment.
template <typename Producer> void runPreview(Producer report) {
    const auto release = qScopeGuard([] {
        if (F_Preview)
            F_Preview->deleteLater();
        // Cleared at once, while the deletion itself waits for the event loop.
        F_Preview = nullptr;
    });
    F_Preview = createForm<TF_Preview>();
    F_Preview->Execute(std::move(report));
}

} // namespace

void TF_Print_Form5::Preview(QObject*, PageViewer::Producer report) {
    runPreview(std::move(report));
}

void TF_Print_Form5::Preview(QObject*, PageViewer::IncrementalProducer report) {
    runPreview(std::move(report));
}

void TF_Print_Form5::B_VisualizaClickProtegido(QObject* sender) {
    runGuardedClick(EventoVisualizaFilho, sender);
}

void TF_Print_Form5::B_ImprimeClickProtegido(QObject* sender) {
    runGuardedClick(EventoImprimeFilho, sender);
}

// The order of the steps matters: focus first, then the busy test, then the flag and its release.
void TF_Print_Form5::runGuardedClick(const ToolBarButton::ClickHandler& recorded, QObject* sender) {
    clearActiveControl();
    // A refused click leaves before the release guard exists, so it cannot free the flag of the
    // click still running. With Visualiza at work, a click on Imprime throws here and the flag
    // stays true until Visualiza ends.
    if (BotaoClicado)
        abortSilently();
    BotaoClicado = true;
    // The handler may close and destroy the form; the flag then goes with it.
    const QPointer<TF_Print_Form5> self(this);
    // Holds `self` by reference, which works because `self` is declared earlier and so outlives
    // it.
    const auto release = qScopeGuard([&self] {
        if (self)
            self->BotaoClicado = false;
    });
    // A copy, because `recorded` refers to a member of the form and would die with it if the
    // handler destroys the form during the call.
    const ToolBarButton::ClickHandler handler = recorded;
    // An empty handler is skipped. After the call the form may be gone, so nothing here may touch
    // a member except through `self`.
    if (handler)
        handler(sender);
}

} // namespace korva::forms
