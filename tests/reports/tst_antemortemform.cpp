// TF_RAnteMortemV3 and the report entry, driven as a clerk drives them: on a small demo plant
// bound through DBSync, on SQLite and PostgreSQL. Message boxes are answered by a recorder,
// the PDF viewer is a recorder, and every modal window is worked and closed from a timer.

#include "FormsTestSupport.h"
#include "TestBackends.h"
#include "WhenModal.h"

#include <DbSchema.h>
#include <DemoData.h>
#include <forms/LanguageDispatcher.h>
#include <platform/Platform.h>
#include <plugin/Library.h>
#include <report/Output.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/AnteMortemQuery.h>
#include <reports/antemortem/U_RAnteMortemV3.h>
#include <shell/DataModuleLibrary.h>
#include <shell/U_KORVA.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using korva::antemortem::TF_RAnteMortemV3;
using korva::db::Backend;
using korva::forms::MessageType;
using korva::forms::test::ExceptionRecorder;
using korva::forms::test::MessageBoxRecorder;
using korva::test::WhenModal;

namespace {

// The demo plant's one slaughter day, and what its companies are called.
const QDate kSlaughterDay(2026, 12, 16);
// The label tests compare against these names. Code 2 is the company that BoundPlant makes the
// default, so a new form shows this one. kCompany3 must be the only company whose name starts with
// "korva", or the lookup test's dialog would not close by itself.
const QString kCompany2 = QStringLiteral("Frigoboi Alimentos S.A.");
const QString kCompany3 = QStringLiteral("Korva Carnes do Brasil Ltda");

// A demo plant bound to the library as the host binds it: start-up, the hand-over and DBSync
// on the scratch connection, default company 2. LibExit runs before the database goes.
class BoundPlant {
public:
    // A failure is kept in m_error and not thrown, because a test can only fail from its own
    // function. Catching the exception also lets the constructor finish, so the destructor, and
    // with it libExit(), still runs after a start-up that stopped halfway.
    explicit BoundPlant(Backend backend)
        : m_scratch(backend) {
        if (!m_scratch.isValid()) {
            m_error = m_scratch.errorString();
            return;
        }
        try {
            // The steps build on each other: the tables must exist before the demo rows go in, and
            // both come before the library is started and handed the connection. The default
            // company is set last, once the library is bound.
            korva::dbtools::installSchema(m_scratch.db());
            korva::dbtools::generateDemoData(m_scratch.db(), {20261215, kSlaughterDay, 1, 6});
            korva::plugin::startup();
            korva::plugin::dbSync(&m_scratch.db());
            korva::shell::SetEmpresa(2);
        } catch (const std::exception& e) {
            m_error = QString::fromUtf8(e.what());
        }
    }
    // A destructor's body runs before its members are destroyed, so m_scratch is still open while
    // the library shuts down. Moving the libExit() call into a member declared before m_scratch
    // would reverse that order.
    ~BoundPlant() { korva::plugin::libExit(); }
    BoundPlant(const BoundPlant&) = delete;
    BoundPlant& operator=(const BoundPlant&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // This is the same connection object whose address dbSync() received, handed out by reference
    // so that a test can close it under the library.
    QSqlDatabase& db() { return m_scratch.db(); }

private:
    korva::test::ScratchDatabase m_scratch;
    QString m_error;
};

// This has to be a macro: the Qt Test checks return from the function they stand in, and the bound
// plant must live until the test's end. It fetches a column named "backend", so the data function
// of a test that uses it must add one, even where the backend does not matter. The caller supplies
// the final semicolon.
#define KORVA_BOUND_PLANT(var)                                                                     \
    QFETCH(Backend, backend);                                                                      \
    KORVA_SKIP_UNLESS_AVAILABLE(backend);                                                          \
    BoundPlant var(backend);                                                                       \
    QVERIFY2(var.isValid(), qPrintable(var.errorString()))

// The local clock fixed at 10 o'clock of the slaughter day, for its lifetime.
class FixedLocalClock {
public:
    // The time is captured by value, so the clock stands still however long the test runs.
    // setRelogioLocal() hands back the clock it replaces, which is kept so the destructor can put
    // it back.
    explicit FixedLocalClock(const QDateTime& now = QDateTime(kSlaughterDay, QTime(10, 0)))
        : m_previous(korva::antemortem::setRelogioLocal([now] { return now; })) {}
    ~FixedLocalClock() { korva::antemortem::setRelogioLocal(std::move(m_previous)); }

private:
    korva::antemortem::RelogioLocal m_previous;
};

// Records the files handed to the PDF viewer, for its lifetime.
class OpenedFiles {
public:
    // The lambda holds this object's address and appends to paths, so the recorder must stay where
    // it was built. It returns true without starting a viewer.
    OpenedFiles()
        : m_previous(korva::platform::setFileOpener([this](const QString& path) {
            paths << path;
            return true;
        })) {}
    ~OpenedFiles() { korva::platform::setFileOpener(std::move(m_previous)); }
    // Declared ahead of m_previous because members are built in that order: the list then exists
    // before the opener that writes to it is installed.
    QStringList paths;

private:
    korva::platform::FileOpener m_previous;
};

// A form shown modelessly and made active, freed when the test ends.
std::unique_ptr<TF_RAnteMortemV3> shownForm() {
    // The unique_ptr takes over the new form, so a test that fails and returns early still frees
    // it.
    std::unique_ptr<TF_RAnteMortemV3> form(korva::forms::createForm<TF_RAnteMortemV3>());
    form->show();
    form->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the key
    // and focus tests depend on this wait. A helper with a return value cannot use QVERIFY, which
    // is why a timeout only prints a warning and the test goes on.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the form did not become active");
    return form;
}

// The folder is asked for on each call and not stored, so the TMPDIR set in initTestCase() is in
// place by the time a test uses it.
QString tempFile(const char16_t* name) {
    return QDir(korva::platform::privateTempDir()).filePath(QString::fromUtf16(name));
}

// Run before the click under test, so that a report file found afterwards must come from that
// click and not from an earlier row. A missing file makes QFile::remove() return false, which does
// not matter here.
void removeReportFiles() {
    for (const char16_t* name :
         {korva::antemortem::kFrontFileName, korva::antemortem::kBackFileName,
          korva::antemortem::kMergedFileName})
        QFile::remove(tempFile(name));
}

} // namespace

// Qt Test calls each slot ending in _data first and then runs the slot of the same name once per
// row, so a column's name and type must match between the two. Each run builds its own forms, and
// those that need a database also build their own plant, so no row depends on another.
class tst_AnteMortemForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_tmp; // the private temporary folder goes under it

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        // Has to happen before the first form or report asks for the temporary folder. Qt Test
        // runs initTestCase() once, ahead of the other slots, which guarantees that.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

    void showsTheDefaults_data() { korva::test::addBackendRows(); }
    void showsTheDefaults() {
        KORVA_BOUND_PLANT(plant);
        // Declared before the form so that the starting date is read from the fixed clock. With
        // the real clock the expected 16/12/2026 would hold on one day only.
        const FixedLocalClock clock;
        const auto form = shownForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("Relatório Ante Mortem"));
        QCOMPARE(form->size(), QSize(531, 209));
        QCOMPARE(form->edEmpresa->text(), QStringLiteral("2"));
        QCOMPARE(form->lblEmpresa->text(), kCompany2);
        QCOMPARE(form->cxDataAbate->displayText(), QStringLiteral("16/12/2026"));
        QCOMPARE(form->dataAbate(), kSlaughterDay);
        // Order 0 belongs to rbNumeroLote, as the next check confirms.
        QCOMPARE(form->ordenacao(), 0);
        QVERIFY(form->rbNumeroLote->isChecked());
        QVERIFY(!form->cbTempoViagem->isChecked());
        // Every caption fits in full, whatever the font's widths.
        for (QLabel* label : {form->Label1, form->Label2, form->Label3})
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        QVERIFY(form->cbTempoViagem->width() >= form->cbTempoViagem->sizeHint().width());
    }

    void tabOrder_data() { korva::test::addBackendRows(); }
    void tabOrder() {
        KORVA_BOUND_PLANT(plant);
        const auto form = shownForm();
        form->edEmpresa->setFocus();
        QList<QWidget*> visited;
        // Focus is noted before each Tab, so the first entry is edEmpresa itself and the place the
        // fourth Tab leads to is not recorded. rbSequencia is not in the expected list: from
        // rbNumeroLote, Tab must go straight to the check box.
        for (int i = 0; i < 4; ++i) {
            visited << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QList<QWidget*> expected{form->edEmpresa, form->cxDataAbate, form->rbNumeroLote,
                                       form->cbTempoViagem};
        QCOMPARE(visited, expected);
    }

    void captionStaysInEveryLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("visualiza");
        QTest::newRow("português") << 1 << QStringLiteral("&Visualiza");
        QTest::newRow("español") << 2 << QStringLiteral("&Ver");
        QTest::newRow("english") << 3 << QStringLiteral("&View");
    }
    void captionStaysInEveryLanguage() {
        QFETCH(int, language);
        QFETCH(QString, visualiza);
        korva::plugin::startup();
        // Declared before the form, and locals are destroyed in reverse order, so the form goes
        // first and the library shuts down after it. No database is bound here; the form must be
        // creatable without one.
        const auto exit = qScopeGuard([] { korva::plugin::libExit(); });
        // The language is set before the form exists, so this covers the captions a form is
        // created with, not a switch while it is open. The button text follows the language, but
        // the title must stay Portuguese.
        korva::shell::DataModule_Library->siLangDispatcher_Main.setActiveLanguage(language);
        const std::unique_ptr<TF_RAnteMortemV3> form(korva::forms::createForm<TF_RAnteMortemV3>());
        QCOMPARE(form->windowTitle(), QStringLiteral("Relatório Ante Mortem"));
        QCOMPARE(form->B_Visualiza->text(), visualiza);
    }

    void companyLabel_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown"); // the edit after leaving it: display format "0"
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("all companies"))
                << QStringLiteral("0") << QStringLiteral("< Todas >") << QStringLiteral("0");
            korva::test::newBackendRow(b, QStringLiteral("empty edit reads as 0"))
                << QString() << QStringLiteral("< Todas >") << QStringLiteral("0");
            korva::test::newBackendRow(b, QStringLiteral("known company"))
                << QStringLiteral("3") << kCompany3 << QStringLiteral("3");
            korva::test::newBackendRow(b, QStringLiteral("leading zeros dropped"))
                << QStringLiteral("003") << kCompany3 << QStringLiteral("3");
            korva::test::newBackendRow(b, QStringLiteral("zeros only"))
                << QStringLiteral("000") << QStringLiteral("< Todas >") << QStringLiteral("0");
            // An unknown code is no error: the label goes blank and the typed 99 stays in the
            // edit.
            korva::test::newBackendRow(b, QStringLiteral("unknown code"))
                << QStringLiteral("99") << QString() << QStringLiteral("99");
        }
    }
    void companyLabel() {
        KORVA_BOUND_PLANT(plant);
        QFETCH(QString, code);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        const auto form = shownForm();
        form->edEmpresa->setFocus();
        // Selecting everything makes the typed code replace the default "2". For "003" the edit
        // goes from "2" to "003", and leaving it turns that into "3". An empty code types no keys,
        // so the Backspace below has to delete the selection instead.
        form->edEmpresa->selectAll();
        QTest::keyClicks(form->edEmpresa, code);
        if (code.isEmpty())
            QTest::keyClick(form->edEmpresa, Qt::Key_Backspace);
        // Leaving the edit refreshes the label and formats the code.
        QTest::keyClick(form->edEmpresa, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->cxDataAbate);
        QCOMPARE(form->lblEmpresa->text(), label);
        QCOMPARE(form->edEmpresa->text(), shown);
    }

    void calendarOpensFromTheKeyboard_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("december");
        // The calendar rows use SQLite alone, since they vary the language and the opening key.
        // The backend column remains because KORVA_BOUND_PLANT fetches it.
        QTest::newRow("F4, Portuguese") << Backend::SQLite << 1 << int(Qt::Key_F4)
                                        << int(Qt::NoModifier) << QStringLiteral("dezembro");
        QTest::newRow("Alt+Down, Spanish") << Backend::SQLite << 2 << int(Qt::Key_Down)
                                           << int(Qt::AltModifier) << QStringLiteral("diciembre");
        QTest::newRow("F4, English") << Backend::SQLite << 3 << int(Qt::Key_F4)
                                     << int(Qt::NoModifier) << QStringLiteral("December");
    }
    void calendarOpensFromTheKeyboard() {
        QFETCH(int, language);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, december);
        KORVA_BOUND_PLANT(plant);
        korva::shell::DataModule_Library->siLangDispatcher_Main.setActiveLanguage(language);
        const auto form = shownForm();
        // Sets a known start, so the Right key must lead from 16 to 17 December whatever today's
        // date is.
        form->setDataAbate(QDate(2026, 12, 16));
        form->cxDataAbate->setFocus();
        // A plain Down moves nothing and opens nothing.
        QTest::keyClick(form->cxDataAbate, Qt::Key_Down);
        QVERIFY(!form->findChild<QCalendarWidget*>(QStringLiteral("cxDataAbatePopup")));

        QTest::keyClick(form->cxDataAbate, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QPointer becomes null when the calendar is deleted, so the later checks prove that
        // closing destroys the popup and does not just hide it. They are QTRY checks, which keep
        // the event loop running while they wait for that.
        QPointer<QCalendarWidget> popup =
            form->findChild<QCalendarWidget*>(QStringLiteral("cxDataAbatePopup"));
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->selectedDate(), QDate(2026, 12, 16));
        QCOMPARE(popup->locale().standaloneMonthName(12), december);
        // The arrows move the day, Enter takes it and closes the calendar.
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup.data(), Qt::Key_Right);
        // The key goes to the child of the calendar that holds the focus, or to the calendar
        // itself when none does.
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup.data(), Qt::Key_Return);
        QTRY_VERIFY(!popup);
        QCOMPARE(form->dataAbate(), QDate(2026, 12, 17));
        QTRY_COMPARE(QApplication::focusWidget(), form->cxDataAbate);

        // Esc closes it without a change.
        QTest::keyClick(form->cxDataAbate, Qt::Key_F4);
        // The first popup is gone, so this looks up the one F4 has just created. Esc must leave 17
        // December, the day taken with Enter before, and not return to the 16th.
        popup = form->findChild<QCalendarWidget*>(QStringLiteral("cxDataAbatePopup"));
        QVERIFY(popup);
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup.data(), Qt::Key_Escape);
        QTRY_VERIFY(!popup);
        QCOMPARE(form->dataAbate(), QDate(2026, 12, 17));
        QTRY_COMPARE(QApplication::focusWidget(), form->cxDataAbate);
    }

    void f3OpensTheCompanyLookup_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("choose"))
                << true << QStringLiteral("3") << kCompany3;
            korva::test::newBackendRow(b, QStringLiteral("cancel"))
                << false << QStringLiteral("2") << kCompany2;
        }
    }
    void f3OpensTheCompanyLookup() {
        KORVA_BOUND_PLANT(plant);
        QFETCH(bool, choose);
        QFETCH(QString, code);
        QFETCH(QString, label);
        const ExceptionRecorder errors;
        const auto form = shownForm();
        QStringList titles;
        // Must be set up before F3 is pressed: the key click does not return until the modal
        // lookup closes, so the lambda has to run from inside the dialog's own event loop.
        const WhenModal lookup(
            WhenModal::named(QStringLiteral("F_PesquisaGlobal5")), [&](QWidget* dialog) {
                auto* grid = dialog->findChild<QAbstractItemView*>(QStringLiteral("DBGrid1"));
                // A missing grid skips the loop and leaves titles empty, so the comparison after
                // the dialog fails instead of the test crashing on a null pointer.
                for (int c = 0; grid && c < grid->model()->columnCount(); ++c)
                    titles << grid->model()->headerData(c, Qt::Horizontal).toString();
                if (choose) {
                    // The search text is lower case while the name begins with "Korva", so the
                    // match must ignore case.
                    dialog->findChild<QLineEdit*>(QStringLiteral("Word_Search"))
                        ->setText(QStringLiteral("korva"));
                    // One company starts with it: the dialog closes with its row.
                    dialog->findChild<QToolButton*>(QStringLiteral("B_Localiza"))->click();
                } else {
                    dialog->findChild<QToolButton*>(QStringLiteral("B_Cancela"))->click();
                }
            });
        form->edEmpresa->setFocus();
        QTest::keyClick(form->edEmpresa, Qt::Key_F3);
        // Checked first because the later comparisons mean nothing if the dialog never appeared.
        // In the cancel row they would even pass, since code 2 and its label are what the form
        // started with.
        QVERIFY(lookup.ran);
        QVERIFY(!lookup.leftOpen);
        QVERIFY2(errors.reports.empty(), qPrintable(errors.texts().join(u'\n')));
        QCOMPARE(titles, (QStringList{QStringLiteral("Código"), QStringLiteral("Razão Social")}));
        QCOMPARE(form->edEmpresa->text(), code);
        QCOMPARE(form->lblEmpresa->text(), label);
        // The form's own focus widget is compared, which does not depend on the window being
        // active again after the dialog closed.
        QCOMPARE(form->focusWidget(), form->edEmpresa);
    }

    void nothingToPrintWarnsAndWritesNothing_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("message");
        const QString noDate = QString::fromUtf16(korva::antemortem::kNoDateMessage);
        const QString noData = QString::fromUtf16(korva::antemortem::kNoDataMessage);
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("empty date"))
                << QStringLiteral("0") << QString() << noDate;
            korva::test::newBackendRow(b, QStringLiteral("incomplete date"))
                << QStringLiteral("0") << QStringLiteral("16/12") << noDate;
            korva::test::newBackendRow(b, QStringLiteral("no such day"))
                << QStringLiteral("31") << QStringLiteral("31/02/2026") << noDate;
            // The day after the plant's one slaughter day: a valid date, so the query runs and
            // finds no lots. The unknown company below gets the same message on a day that does
            // have lots.
            korva::test::newBackendRow(b, QStringLiteral("day without lots"))
                << QStringLiteral("0") << QStringLiteral("17/12/2026") << noData;
            korva::test::newBackendRow(b, QStringLiteral("unknown company"))
                << QStringLiteral("99") << QStringLiteral("16/12/2026") << noData;
        }
    }
    void nothingToPrintWarnsAndWritesNothing() {
        KORVA_BOUND_PLANT(plant);
        QFETCH(QString, company);
        QFETCH(QString, date);
        QFETCH(QString, message);
        removeReportFiles();
        const ExceptionRecorder errors;
        MessageBoxRecorder boxes;
        OpenedFiles opened;
        const auto form = shownForm();
        form->edEmpresa->setText(company);
        form->cxDataAbate->setText(date);
        if (date.isEmpty())
            QCOMPARE(form->cxDataAbate->displayText(), TF_RAnteMortemV3::kEmptyDateMask);
        // The recorder answers the message box, so click() returns only when the whole run is over
        // and the results can be checked at once.
        form->B_Visualiza->click();
        QCOMPARE(boxes.requests.size(), size_t(1));
        QCOMPARE(boxes.requests.front().type, MessageType::Warning);
        QCOMPARE(boxes.requests.front().text, message);
        QCOMPARE(boxes.requests.front().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY2(errors.reports.empty(), qPrintable(errors.texts().join(u'\n')));
        QVERIFY(opened.paths.isEmpty());
        for (const char16_t* name :
             {korva::antemortem::kFrontFileName, korva::antemortem::kBackFileName,
              korva::antemortem::kMergedFileName})
            QVERIFY2(!QFile::exists(tempFile(name)), qPrintable(tempFile(name)));
        // The guard was released: the next click runs again.
        QVERIFY(!form->isClickGuardBusy());
        // The input is unchanged, so the same warning must come again and bring the count to 2. A
        // guard still held would swallow this click and leave it at 1.
        form->B_Visualiza->click();
        QCOMPARE(boxes.requests.size(), size_t(2));
    }

    void bothButtonsOpenTheMergedPdf_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("button");
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("Visualiza"))
                << QStringLiteral("B_Visualiza");
            korva::test::newBackendRow(b, QStringLiteral("Imprime")) << QStringLiteral("B_Imprime");
        }
    }
    void bothButtonsOpenTheMergedPdf() {
        KORVA_BOUND_PLANT(plant);
        QFETCH(QString, button);
        removeReportFiles();
        const FixedLocalClock clock;
        const ExceptionRecorder errors;
        const MessageBoxRecorder boxes;
        OpenedFiles opened;
        const auto form = shownForm();
        // Picks the order that is not the default, so the run also covers the second sort option.
        form->rbSequencia->setChecked(true);
        form->findChild<QToolButton*>(button)->click();
        QVERIFY2(errors.reports.empty(), qPrintable(errors.texts().join(u'\n')));
        // Both merge files load here: no installation, no message.
        QVERIFY(boxes.requests.empty());
        // The viewer gets the run's own copy of "AnteMortem.pdf", in a folder of the run
        // inside the private folder, which no later run replaces.
        QCOMPARE(opened.paths.size(), 1);
        const QFileInfo copy(opened.paths.front());
        QCOMPARE(copy.fileName(), QString::fromUtf16(korva::antemortem::kMergedFileName));
        // Taking the absolute path twice climbs two levels: from private/run/AnteMortem.pdf first
        // to private/run, then to private, which must be the folder that holds the merged file.
        QCOMPARE(QFileInfo(copy.absolutePath()).absolutePath(),
                 QFileInfo(tempFile(korva::antemortem::kMergedFileName)).absolutePath());
        QFile viewed(copy.filePath());
        QVERIFY(viewed.open(QIODevice::ReadOnly));
        QFile merged(tempFile(korva::antemortem::kMergedFileName));
        QVERIFY(merged.open(QIODevice::ReadOnly));
        const QByteArray bytes = merged.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(viewed.readAll() == bytes);
        QVERIFY(QFile::exists(tempFile(korva::antemortem::kFrontFileName)));
        // The back page, written while the report's query ran, is the one its own query
        // gives.
        QFile back(tempFile(korva::antemortem::kBackFileName));
        QVERIFY(back.open(QIODevice::ReadOnly));
        // A fresh query on the library's own connection, opened with the day alone. Neither the
        // company nor the chosen order goes into it, so the back page must not depend on them.
        korva::antemortem::AnteMortemQuery query(korva::shell::DataModule_Library->Database1);
        query.open({kSlaughterDay});
        // Comparing bytes works only while pdfBytes() gives identical output for identical pages.
        // Anything that varies between runs, such as a creation time, would break this check.
        QVERIFY(back.readAll() ==
                korva::report::pdfBytes(korva::antemortem::renderBackPage(query)));
        QVERIFY(!form->isClickGuardBusy());
    }

    void clocksDisagreeBeyondThreeHours_data() {
        QTest::addColumn<QDateTime>("server");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<bool>("disagree");
        // The base reading is 12:00. A local clock at 09:00 or 15:00 is exactly three hours off
        // and still agrees; one more millisecond, 10,800,001 ms in all, does not. The limit is
        // therefore inclusive and the same in both directions.
        const QDateTime s(QDate(2026, 12, 16), QTime(12, 0));
        QTest::newRow("same time") << s << s << false;
        QTest::newRow("server exactly 3 h ahead") << s << s.addSecs(-3 * 3600) << false;
        QTest::newRow("server exactly 3 h behind") << s << s.addSecs(3 * 3600) << false;
        QTest::newRow("server 3 h and 1 ms ahead") << s << s.addMSecs(-3 * 3600 * 1000 - 1) << true;
        QTest::newRow("server 3 h and 1 ms behind") << s << s.addMSecs(3 * 3600 * 1000 + 1) << true;
        QTest::newRow("a day apart") << s << s.addDays(1) << true;
        // From 23:30 to 02:30 the next day is exactly three hours, so the clocks agree although
        // their dates differ. Comparing the dates or the hours separately would get this row
        // wrong.
        const QDateTime lateEvening(QDate(2026, 12, 16), QTime(23, 30));
        QTest::newRow("exactly 3 h across midnight")
            << lateEvening << QDateTime(QDate(2026, 12, 17), QTime(2, 30)) << false;
        // Wall-clock readings: a zone tag on one of them changes nothing.
        QTest::newRow("same wall clock, other zone tag")
            << QDateTime(s.date(), s.time(), Qt::UTC) << s << false;
    }
    void clocksDisagreeBeyondThreeHours() {
        QFETCH(QDateTime, server);
        QFETCH(QDateTime, local);
        QFETCH(bool, disagree);
        QCOMPARE(korva::antemortem::relogiosDivergentes(server, local), disagree);
    }

    void modalCallChecksTheClock_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("localOffset"); // seconds, local minus server
        QTest::addColumn<bool>("shown");
        // The rows keep a minute away from the limit, at 10,740 and 10,860 seconds, because real
        // time passes between reading the server clock and the check. The exact limit is tested on
        // the bare function above.
        const int threeHours = 3 * 3600;
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("local a minute inside, ahead"))
                << threeHours - 60 << true;
            korva::test::newBackendRow(b, QStringLiteral("local a minute inside, behind"))
                << -(threeHours - 60) << true;
            korva::test::newBackendRow(b, QStringLiteral("local a minute past, ahead"))
                << threeHours + 60 << false;
            korva::test::newBackendRow(b, QStringLiteral("local a minute past, behind"))
                << -(threeHours + 60) << false;
        }
    }
    void modalCallChecksTheClock() {
        KORVA_BOUND_PLANT(plant);
        QFETCH(int, localOffset);
        QFETCH(bool, shown);
        const QDateTime server = korva::shell::DataHoraServidor();
        // The offset must count from the server's time, not this machine's. With the machine at
        // 10:00:00 and the server at 10:00:05, skew is 5; an offset of 10,860 fixes the local
        // clock at 13:01:05, three hours and one minute past the server.
        const qint64 skew = QDateTime::currentDateTime().secsTo(server);
        const FixedLocalClock clock(QDateTime::currentDateTime().addSecs(skew + localOffset));
        const ExceptionRecorder errors;
        const MessageBoxRecorder boxes;
        const WhenModal modal(
            WhenModal::named(QStringLiteral("F_RAnteMortemV3")),
            [](QWidget* form) { static_cast<TF_RAnteMortemV3*>(form)->B_Sair->click(); });
        // Does not return while the form is open, so the closer above must already be waiting. In
        // the rows past the limit no form appears and the closer must stay unused.
        korva::antemortem::Ex_F_RAnteMortemV3(true);
        QVERIFY2(errors.reports.empty(), qPrintable(errors.texts().join(u'\n')));
        QCOMPARE(modal.ran, shown);
        QVERIFY(!modal.leftOpen);
        if (shown) {
            QVERIFY(boxes.requests.empty());
        } else {
            QCOMPARE(boxes.requests.size(), size_t(1));
            QCOMPARE(boxes.requests.front().type, MessageType::Warning);
            QCOMPARE(boxes.requests.front().text,
                     QString::fromUtf16(korva::antemortem::kClockMismatchMessage));
        }
        // Shown or not, the modal form is freed before the call returns.
        QVERIFY(!korva::antemortem::F_RAnteMortemV3);
    }

    void modelessFormsStayUntilTheLibraryGoes_data() { korva::test::addBackendRows(); }
    void modelessFormsStayUntilTheLibraryGoes() {
        KORVA_BOUND_PLANT(plant);
        // Modeless calls check no clock.
        const FixedLocalClock clock(QDateTime::currentDateTime().addDays(1));
        const MessageBoxRecorder boxes;
        korva::antemortem::Ex_F_RAnteMortemV3(false, korva::plugin::LibraryApplication::instance());
        // The global points to the form created last, so the first one has to be copied before the
        // next call replaces it. QPointer also shows later whether each form has been deleted.
        const QPointer<TF_RAnteMortemV3> first = korva::antemortem::F_RAnteMortemV3;
        korva::antemortem::Ex_F_RAnteMortemV3(false, korva::plugin::LibraryApplication::instance());
        const QPointer<TF_RAnteMortemV3> second = korva::antemortem::F_RAnteMortemV3;
        QVERIFY(first && second);
        QVERIFY(first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        QVERIFY(!first->isModal() && !second->isModal());
        QVERIFY(boxes.requests.empty());
        // Closing hides a form; it lives on.
        first->B_Sair->click();
        QVERIFY(first);
        QVERIFY(!first->isVisible());
        // Called early so that the deletion of both forms, one hidden and one still visible, can
        // be checked while the test runs. The destructor of plant calls libExit() again
        // afterwards, so a second call has to be harmless.
        korva::plugin::libExit();
        QVERIFY(!first);
        QVERIFY(!second);
    }

    void errorsGoToTheExceptionHandlerNotTheHost_data() { korva::test::addBackendRows(); }
    void errorsGoToTheExceptionHandlerNotTheHost() {
        KORVA_BOUND_PLANT(plant);
        const ExceptionRecorder errors;
        // The host's connection is gone: reading the server clock fails.
        plant.db().close();
        // Not expected to run. If the form did open, this would close it, and the test would fail
        // on modal.ran instead of hanging in a modal loop.
        const WhenModal modal(
            WhenModal::named(QStringLiteral("F_RAnteMortemV3")),
            [](QWidget* form) { static_cast<TF_RAnteMortemV3*>(form)->B_Sair->click(); });
        korva::antemortem::Ex_F_RAnteMortemV3(true);
        QVERIFY(!modal.ran);
        // Exactly one report, and the call above has returned normally: the failure was handled
        // inside the library and no exception reached the caller.
        QCOMPARE(errors.reports.size(), size_t(1));
        QVERIFY(!korva::antemortem::F_RAnteMortemV3);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(tst_AnteMortemForm)
#include "tst_antemortemform.moc"
