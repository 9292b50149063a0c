// TF_Print_Form5: its tool bar, the click guard of Visualiza and Imprime, the exit handling
// that runs before the report work, the Enter rule and the three languages.

#include "FormsTestSupport.h"

#include "forms/C_Print_Form5.h"
#include "forms/LanguageDispatcher.h"
#include "platform/Platform.h"

#include <QImage>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

#include <stdexcept>

using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// A report form as the Ante Mortem form binds it: Imprime runs the same work as Visualiza.
class ReportForm : public TF_Print_Form5 {
public:
    // How a run of the report work finishes. Each value selects one way out of B_VisualizaClick,
    // so a test can show that the click guard is released on each of them.
    enum class Ending { Normally, ShowsMessage, SilentAbort, Exception, Unknown };

    QLineEdit* edEmpresa = new QLineEdit(this);
    QLineEdit* edData = new QLineEdit(this);
    Ending ending = Ending::Normally;
    // Filled by the exit handler and by the report work in the order they run, so a comparison
    // with the whole list proves the order as well as the presence of the entries.
    QStringList log;
    // Counts the clicks that reached the report work, whichever way that work then ended. A
    // refused click leaves it unchanged.
    int runs = 0;

    // Both edits and the Imprime handler are bound here. The edits are created with edEmpresa
    // first, and with no explicit tab order that makes edData the field after it.
    ReportForm() {
        edEmpresa->setObjectName(QStringLiteral("edEmpresa"));
        edEmpresa->setGeometry(124, 79, 99, 21);
        edData->setObjectName(QStringLiteral("edData"));
        edData->setGeometry(124, 103, 100, 21);
        // Goes through the virtual method with the clicked button as sender, so Imprime and
        // Visualiza share one body and one run counter.
        B_Imprime->setOnClick([this](QObject* sender) { B_VisualizaClick(sender); });
        setOnExit(edEmpresa, [this](QObject*) {
            // Logged before the test for "x", so a failing exit still leaves its "exit x" entry
            // for exitHandlerFailureEndsTheClick to find.
            log << QStringLiteral("exit ") + edEmpresa->text();
            if (edEmpresa->text() == QStringLiteral("x"))
                throw std::runtime_error("código inválido");
        });
    }

    // The inherited method goes first and the counter follows it, so an exception raised before
    // this body or inside the inherited call leaves runs and log untouched. The count is raised
    // before the switch, so a run that ends in an exception still counts.
    void B_VisualizaClick(QObject* sender) override {
        TF_Print_Form5::B_VisualizaClick(sender);
        ++runs;
        log << QStringLiteral("report");
        switch (ending) {
        case Ending::Normally:
            return;
        case Ending::ShowsMessage:
            MessageBoxes::show(MessageType::Information, QStringLiteral("Gerando o relatório"));
            return;
        case Ending::SilentAbort:
            MessageBoxes::show(MessageType::Warning,
                               QStringLiteral("Por Favor, informe uma data!"));
            // Must not return: no break follows, and control would otherwise fall into the
            // Exception case and report an error that the SilentAbort row expects not to see.
            abortSilently();
        case Ending::Exception:
            throw std::runtime_error("falha no relatório");
        case Ending::Unknown:
            // An int is not derived from std::exception, so a handler for that type alone would
            // miss it and the guard would have to be released by another path.
            throw 7;
        }
    }
};

// Builds the form and waits until its window is active, because the focus and key tests rely on
// real keyboard focus. A failed wait only warns: QVERIFY contains a plain return, which a function
// returning a value cannot use. The later checks of the test then show the failure.
std::unique_ptr<ReportForm> shownReportForm() {
    std::unique_ptr<ReportForm> form(createForm<ReportForm>());
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the form did not become active");
    return form;
}

// Registers a dispatcher as the library's main one for its lifetime.
struct MainDispatcher {
    // Owned by this struct, while the library is given only its address. The pointer must
    // therefore be withdrawn before this member dies.
    LanguageDispatcher dispatcher;
    MainDispatcher() { LanguageDispatcher::setMain(&dispatcher); }
    // A destructor body runs before the members are destroyed, so the main pointer is cleared
    // while the dispatcher still exists.
    ~MainDispatcher() { LanguageDispatcher::setMain(nullptr); }
};

} // namespace

// Lets Ending serve as a test data column. The macro specialises a template of the global
// namespace, so it has to stand outside the anonymous one.
Q_DECLARE_METATYPE(ReportForm::Ending)

class tst_PrintForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row. The message box texts are
    // shared by the whole program, so without the reset a language chosen by one test would show
    // up in the next.
    void cleanup() { MessageBoxes::setTexts(MessageBoxTexts{}); }

    void frame() {
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        QCOMPARE(form->windowTitle(), QStringLiteral("Relatorio"));
        QCOMPARE(form->size(), QSize(481, 199));
        // Equal minimum and maximum sizes are what keep the user from resizing the form.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->keyPreview());
        QCOMPARE(form->ToolButton1->width(), 8);
        QVERIFY(form->PrintDialog1()->testOption(QAbstractPrintDialog::PrintPageRange));
    }

    // One row per button. The left column is the x position inside ToolBar1; for hidden buttons it
    // holds -1, which is never compared. Visible buttons stand side by side at 65 pixels each, so
    // Sair, the third visible one, starts at 2 x 65 = 130.
    void toolBarButtons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("left");
        QTest::newRow("Visualiza") << "B_Visualiza"
                                   << "&Visualiza"
                                   << "Exibir o relatório em vídeo" << true << 0;
        QTest::newRow("Imprime") << "B_Imprime"
                                 << "&Imprime"
                                 << "Imprimir o relatório" << true << 65;
        QTest::newRow("Exportar") << "B_Exportar"
                                  << "E&xportar"
                                  << "Exportar" << false << -1;
        QTest::newRow("Envia") << "B_Envia"
                               << "&Envia"
                               << "Enviar E-mail" << false << -1;
        // Hidden buttons take no room.
        QTest::newRow("Sair") << "B_Sair"
                              << "&Sair"
                              << "Fechar a janela" << true << 130;
    }
    void toolBarButtons() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, visible);
        QFETCH(int, left);
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        form->show();
        // Positions are settled by the layout when the window is shown, so they are read only
        // after it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The search by object name also proves that the button carries the name given in the row.
        auto* button = form->findChild<ToolBarButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->isVisible(), visible);
        QCOMPARE(button->size(), QSize(65, 26));
        if (visible)
            QCOMPARE(button->mapTo(form->ToolBar1, QPoint(0, 0)).x(), left);
        // Its picture is drawn above the caption, inside the button.
        QVERIFY(!button->icon().isNull());
        // grab() renders a hidden widget too, so the rows for Exportar and Envia go through the
        // same picture check as the visible ones.
        const QImage face = button->grab().toImage();
        // A pixel near the corner, away from picture and caption, stands for the plain face of the
        // button.
        const QRgb background = face.pixel(1, 1);
        int drawn = 0;
        // Scans columns 24 to 40 and rows 1 to 12, a patch of 17 x 12 = 204 pixels centred across
        // the 65 pixel width. Each pixel that differs from the background adds one, and more than
        // 15 are needed, so a few stray edge pixels do not pass for a picture.
        for (int y = 1; y < 13; ++y) {
            for (int x = 24; x < 41; ++x)
                drawn += face.pixel(x, y) != background;
        }
        QVERIFY2(drawn > 15, qPrintable(QStringLiteral("%1 pixels of picture").arg(drawn)));
    }

    // Showing the hidden button makes room for it: it takes the place at 130 where Sair stood, and
    // Sair moves one button width on, to 130 + 65 = 195.
    void shownExportButtonPushesSairRight() {
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        form->B_Exportar->show();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->B_Exportar->mapTo(form->ToolBar1, QPoint(0, 0)).x(), 130);
        QCOMPARE(form->B_Sair->mapTo(form->ToolBar1, QPoint(0, 0)).x(), 195);
    }

    void sairCloses() {
        auto form = shownReportForm();
        QTest::mouseClick(form->B_Sair, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    // The key is sent to the focused edit, as a user would type it, and the form has to stay open.
    void escDoesNotClose() {
        auto form = shownReportForm();
        form->edEmpresa->setFocus();
        QTest::keyClick(form->edEmpresa, Qt::Key_Escape);
        QVERIFY(form->isVisible());
    }

    void enterMovesToTheNextField() {
        auto form = shownReportForm();
        form->edEmpresa->setFocus();
        QTest::keyClick(form->edEmpresa, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form->edData);
        // Nothing was typed, so the entry has no text after "exit ". A list of exactly one entry
        // also proves that Enter ran the exit handler once and started no report.
        QCOMPARE(form->log, QStringList{QStringLiteral("exit ")});
    }

    // While the work of one button shows a modal message, clicks on either are refused;
    // once the work ends, both work again.
    void guardRefusesClicksWhileAMessageIsUp() {
        ExceptionRecorder errors;
        auto form = shownReportForm();
        form->ending = ReportForm::Ending::ShowsMessage;
        bool busyWhileUp = false;
        // Must exist before the click below: that click does not return until the box is closed,
        // so the checks made while it is up have to run from this callback.
        ModalBoxDriver driver([&](QMessageBox*) {
            // Stored rather than checked here, because a failing QVERIFY would only leave the
            // lambda and not the test function.
            busyWhileUp = form->isClickGuardBusy();
            // Both clicks arrive while the first run is still inside its handler. The button that
            // started the work and the other one have to be refused alike.
            form->B_Imprime->click();
            form->B_Visualiza->click();
        });
        form->B_Visualiza->click();
        // A click that got through would have opened a second box and raised this count to 2.
        QCOMPARE(driver.handled, 1);
        QVERIFY(busyWhileUp);
        QCOMPARE(form->runs, 1);
        QVERIFY(!form->isClickGuardBusy());

        form->ending = ReportForm::Ending::Normally;
        form->B_Imprime->click();
        form->B_Visualiza->click();
        // One run from the guarded part plus one for each button now: 1 + 2 = 3.
        QCOMPARE(form->runs, 3);
        // A refused click is dropped quietly and is not reported as an exception.
        QVERIFY(errors.reports.empty());
    }

    // The reported column lists the texts expected from the exception reports, and messages the
    // number of boxes asked for. The silent abort shows its own warning, so it has one message and
    // no report; the two thrown values are the other way round.
    void guardIsReleasedHoweverTheWorkEnds_data() {
        QTest::addColumn<ReportForm::Ending>("ending");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<int>("messages");
        QTest::newRow("returns") << ReportForm::Ending::Normally << QStringList{} << 0;
        QTest::newRow("silent abort after its message")
            << ReportForm::Ending::SilentAbort << QStringList{} << 1;
        QTest::newRow("exception") << ReportForm::Ending::Exception
                                   << QStringList{QStringLiteral("falha no relatório")} << 0;
        QTest::newRow("not a std::exception")
            << ReportForm::Ending::Unknown << QStringList{QString::fromUtf8(unknownExceptionText())}
            << 0;
    }
    void guardIsReleasedHoweverTheWorkEnds() {
        QFETCH(ReportForm::Ending, ending);
        QFETCH(QStringList, reported);
        QFETCH(int, messages);
        ExceptionRecorder errors;
        // Collects the box requests, so the warning of the SilentAbort row can be counted without
        // a driver to close it.
        MessageBoxRecorder boxes;
        auto form = shownReportForm();
        form->ending = ending;
        QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
        // Holds in every row, because the work is counted before it takes its way out.
        QCOMPARE(form->runs, 1);
        QVERIFY(!form->isClickGuardBusy());
        QCOMPARE(errors.texts(), reported);
        QCOMPARE(int(boxes.requests.size()), messages);
        // Each report must name the clicked button as its sender. The loop is empty in rows
        // without a report, which the comparison of texts above has already settled.
        for (const auto& report : errors.reports)
            QCOMPARE(report.sender.data(), form->B_Visualiza);
        // Clicking the other button shows that the release holds for the pair: with the guard
        // still taken, runs would stay at 1.
        form->ending = ReportForm::Ending::Normally;
        QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
        QCOMPARE(form->runs, 2);
    }

    // With another window active, the application's focus widget is no longer the edit, though the
    // form still remembers it as its own. The exit has to run before the report in both
    // situations.
    void focusedEditExitsBeforeTheReportWork_data() {
        QTest::addColumn<bool>("windowActive");
        QTest::newRow("active window") << true;
        QTest::newRow("inactive window") << false;
    }
    void focusedEditExitsBeforeTheReportWork() {
        QFETCH(bool, windowActive);
        auto form = shownReportForm();
        form->edEmpresa->setFocus();
        QTest::keyClicks(form->edEmpresa, QStringLiteral("12"));
        QWidget other;
        if (!windowActive) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QVERIFY(!form->isActiveWindow());
        }
        // Drops what was logged while the focus and the windows were being set up, so the list
        // below holds only what the click caused.
        form->log.clear();
        // click() works on an inactive window and does not itself move the focus, so the exit
        // entry has to come from the handling of the click.
        form->B_Visualiza->click();
        QCOMPARE(form->log, (QStringList{QStringLiteral("exit 12"), QStringLiteral("report")}));
        QVERIFY(!form->edEmpresa->hasFocus());
    }

    void exitHandlerFailureEndsTheClick() {
        ExceptionRecorder errors;
        auto form = shownReportForm();
        form->edEmpresa->setFocus();
        QTest::keyClicks(form->edEmpresa, QStringLiteral("x"));
        form->log.clear();
        QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
        // The entry written before the throw is there and no "report" follows it: the exception
        // stopped the click before the work.
        QCOMPARE(form->log, QStringList{QStringLiteral("exit x")});
        QCOMPARE(form->runs, 0);
        QCOMPARE(errors.texts(), QStringList{QStringLiteral("código inválido")});
        QVERIFY(!form->isClickGuardBusy());
        // The focus has left the edit: the next click goes straight to the work.
        QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
        // A second run of the exit handler would throw on the same "x" again and leave this at 0.
        QCOMPARE(form->runs, 1);
    }

    void followsTheLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("captions"); // form, Visualiza, Imprime, Envia, Sair
        QTest::addColumn<QStringList>("hints");    // Visualiza, Imprime, Envia, Sair
        QTest::addColumn<QStringList>("boxes");    // warning caption, Yes, Cancel, Help
        QTest::newRow("2 Spanish")
            << 2 << QStringList{"Reporte", "&Ver", "&Imprime", "&Envia", "&Salir"}
            << QStringList{"Vea el informe en video", "Imprimir el informe", "Enviar correo",
                           "Cierre la ventana"}
            << QStringList{"Advertencia", "&Sí", "Cancelar", "&Ayudar"};
        QTest::newRow("3 English")
            << 3 << QStringList{"Report", "&View", "&Print", "&Send", "E&xit"}
            << QStringList{"View the report on video", "Print the report", "Send E-mail",
                           "Close the window"}
            << QStringList{"Warning", "&Yes", "Cancel", "&Help"};
        QTest::newRow("back to 1 Portuguese")
            << 1 << QStringList{"Relatorio", "&Visualiza", "&Imprime", "&Envia", "&Sair"}
            << QStringList{"Exibir o relatório em vídeo", "Imprimir o relatório", "Enviar E-mail",
                           "Fechar a janela"}
            << QStringList{"Aviso", "&Sim", "Cancelar", "Aj&uda"};
    }
    void followsTheLanguage() {
        QFETCH(int, language);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, hints);
        QFETCH(QStringList, boxes);
        MainDispatcher main;
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        // Spanish goes first so that each row starts from changed texts. The Portuguese row then
        // proves a real switch back, where a freshly made form would pass without any switch.
        main.dispatcher.setActiveLanguage(2);
        main.dispatcher.setActiveLanguage(language);
        const QStringList shownCaptions{form->windowTitle(), form->B_Visualiza->text(),
                                        form->B_Imprime->text(), form->B_Envia->text(),
                                        form->B_Sair->text()};
        QCOMPARE(shownCaptions, captions);
        const QStringList shownHints{form->B_Visualiza->toolTip(), form->B_Imprime->toolTip(),
                                     form->B_Envia->toolTip(), form->B_Sair->toolTip()};
        QCOMPARE(shownHints, hints);
        // The Exportar texts are the same in all three languages, so they are checked here instead
        // of in the columns.
        QCOMPARE(form->B_Exportar->text(), QStringLiteral("E&xportar"));
        QCOMPARE(form->B_Exportar->toolTip(), QStringLiteral("Exportar"));
        const QStringList boxTexts{MessageBoxes::caption(MessageType::Warning),
                                   MessageBoxes::buttonText(QMessageBox::Yes),
                                   MessageBoxes::buttonText(QMessageBox::Cancel),
                                   MessageBoxes::buttonText(QMessageBox::Help)};
        QCOMPARE(boxTexts, boxes);
    }

    void spanishMessageBoxesAndAllTheirTexts() {
        MainDispatcher main;
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        main.dispatcher.setActiveLanguage(2);
        const MessageBoxTexts t = MessageBoxes::texts();
        QCOMPARE(
            (QStringList{t.warning, t.error, t.information, t.confirm, t.yes, t.no, t.ok, t.cancel,
                         t.abort, t.retry, t.ignore, t.all, t.noToAll, t.yesToAll, t.help}),
            (QStringList{"Advertencia", "Error", "Información", "Confirmar", "&Sí", "&No", "OK",
                         "Cancelar", "&Abortar", "&Reintente", "&Pasar por alto", "&Todo",
                         "N&o a todo", "Sí &a todo", "&Ayudar"}));
        // A real box takes its caption and button texts from the active language.
        QString title;
        QStringList buttons;
        ModalBoxDriver driver(
            [&](QMessageBox* box) {
                // Read while the box is open, since show() hands back only the button that was
                // chosen.
                title = box->windowTitle();
                buttons = QStringList{box->button(QMessageBox::Yes)->text(),
                                      box->button(QMessageBox::No)->text()};
            },
            QMessageBox::No);
        const auto answer =
            MessageBoxes::show(MessageType::Confirmation, QStringLiteral("¿Continuar?"),
                               QMessageBox::Yes | QMessageBox::No, form.get());
        // No is the button the driver was given to press, so this shows that the translated
        // captions leave the returned button value unchanged.
        QCOMPARE(answer, QMessageBox::No);
        QCOMPARE(title, QStringLiteral("Confirmar"));
        QCOMPARE(buttons, (QStringList{"&Sí", "&No"}));
    }

    // The main dispatcher's language is also that of Qt's own dialogs and of every message
    // box, with or without a print form, and wins over the Portuguese a host installed first:
    // an English session gets Qt's English, not the host's Portuguese.
    void mainLanguageReachesQtsDialogsAndTheBoxes_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("texts"); // Yes, Save As, key Return, box Yes
        QTest::addColumn<QString>("catalogue");
        QTest::newRow("1 Portuguese")
            << 1 << QStringList{"&Sim", "Salvar como", "Return", "&Sim"} << "pt_BR";
        QTest::newRow("2 Spanish")
            << 2 << QStringList{"&Sí", "Guardar como", "Retorno", "&Sí"} << "es";
        QTest::newRow("3 English") << 3 << QStringList{"&Yes", "Save As", "Return", "&Yes"} << "en";
    }
    void mainLanguageReachesQtsDialogsAndTheBoxes() {
        QFETCH(int, language);
        QFETCH(QStringList, texts);
        QFETCH(QString, catalogue);
        QTranslator host;
        // The test depends on Qt's installed Brazilian Portuguese qtbase catalogue and stops here
        // when it cannot be loaded.
        QVERIFY(host.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        // Qt asks the most recently installed translator first. The host's catalogue goes in
        // before the dispatcher exists, which is the order in which the dispatcher's language has
        // to win.
        QCoreApplication::installTranslator(&host);
        // A failing QCOMPARE returns from the function at once, so the removal is left to a scope
        // guard that runs on that path too.
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&host); });
        // A lambda, so the texts are looked up at the moment of the call, after the language has
        // been set. Its four entries follow the order of the texts column.
        const auto shown = [] {
            return QStringList{QCoreApplication::translate("QPlatformTheme", "&Yes"),
                               QCoreApplication::translate("QFileDialog", "Save As"),
                               QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText),
                               MessageBoxes::buttonText(QMessageBox::Yes)};
        };
        {
            // The inner block ends the dispatcher's time as the main one while the host translator
            // is still installed, which the checks after the block rely on.
            MainDispatcher main;
            main.dispatcher.setActiveLanguage(language);
            QCOMPARE(shown(), texts);
            QCOMPARE(korva::platform::qtTextsLanguage(), catalogue);
        }
        QCOMPARE(korva::platform::qtTextsLanguage(), QString());
        // Once the dispatcher is no longer the main one, its Qt texts are gone.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"),
                 QStringLiteral("Salvar como"));
    }

    // The language is set before the form exists, so no change reaches the form: it has to pick up
    // the active language while it is being created.
    void formMadeLaterStartsInTheActiveLanguage() {
        MainDispatcher main;
        main.dispatcher.setActiveLanguage(2);
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        QCOMPARE(form->B_Visualiza->text(), QStringLiteral("&Ver"));
        QCOMPARE(form->siLang_F_Print_Form5->language(), 2);
    }

    // Language 4 has no texts in this form. The switch is ignored as a whole: the Spanish texts
    // stay, and so does the form's own language number, 2.
    void unknownLanguageKeepsTheTexts() {
        MainDispatcher main;
        std::unique_ptr<TF_Print_Form5> form(createForm<TF_Print_Form5>());
        main.dispatcher.setActiveLanguage(2);
        main.dispatcher.setActiveLanguage(4);
        QCOMPARE(form->windowTitle(), QStringLiteral("Reporte"));
        QCOMPARE(form->siLang_F_Print_Form5->language(), 2);
    }

    void formOutlivesItsDispatcher() {
        // Declared outside the block so that the form is still alive when the dispatcher is
        // destroyed at its end.
        std::unique_ptr<TF_Print_Form5> form;
        {
            MainDispatcher main;
            form.reset(createForm<TF_Print_Form5>());
            main.dispatcher.setActiveLanguage(3);
        }
        // The form's link must read as null once the dispatcher is gone, while the English texts
        // already applied stay in place.
        QVERIFY(!form->siLang_F_Print_Form5->dispatcher());
        QVERIFY(!LanguageDispatcher::main());
        QCOMPARE(form->B_Sair->text(), QStringLiteral("E&xit"));
    }
};

QTEST_MAIN(tst_PrintForm)
#include "tst_printform.moc"
