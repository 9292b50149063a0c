// The window check on every window the plug-in shows, in each of the session's languages.
// The built plug-in is loaded with dlopen, as the host loads it: its start-up makes the
// lookups and the error window while it loads, and each row hands a session over with the
// row's language and calls DBSync again. The windows come up the way a clerk brings them up:
// the report entry (the Ante Mortem form), F4 (its calendar), F3 (the company lookup), the
// earlier lookups through their instances, errors handed to the error window (the message
// branch, with the suite's message and with the library's own when the database has none;
// the accounting branch, which lists the inconsistencies), the list's print dialog, and the
// form's warning for a day without lots. WindowCheck.h says what is checked.

#include "WindowCheck.h"

#include <TestBackends.h>
#include <WhenModal.h>

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Dialect.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <memory>

using korva::test::WhenModal;
using korva::test::WindowCheckOptions;

namespace {

using DBSyncFn = void (*)(void*, void*, void*);
using ExFormFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();

// Both lookup rows start from this query. F_PesquisaGlobal2 gets it as it stands; for
// F_PesquisaGlobal a where clause with the :WordSearch placeholder is appended, so the text must
// stay free of a where clause and a closing semicolon.
const QString kCompanySql =
    QStringLiteral("select Codigo_Empresa as \"Código\", Razao_Social as \"Razão Social\" "
                   "from Korva_Fis.Empresa");

// Hidden windows are in Qt's list too, so this also finds a window that exists but is not showing.
// The first match wins, and null means no top-level window has that object name.
QWidget* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Matching by class name through the meta-object also accepts derived dialogs and needs no
// print-support header here.
WhenModal::Match isPrintDialog() {
    return [](QWidget* w) { return w->inherits("QAbstractPrintDialog"); };
}

WhenModal::Match isMessageBox() {
    return [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
}

} // namespace

// The rows share one loaded library, one scratch database and one problem list. Whatever a row
// changes in the database or leaves open is still there for the next row, so each branch closes
// its windows before it ends.
class tst_PluginWindows : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // The library is handed the address of this object's connection, so it has to live until
    // LibExit has run. Members are destroyed in reverse order, so the temporary directory above
    // outlives it.
    std::unique_ptr<korva::test::ScratchDatabase> m_scratch;
    void* m_handle = nullptr;
    DBSyncFn m_dbSync = nullptr;
    ExFormFn m_exForm = nullptr;
    LibExitFn m_libExit = nullptr;

    int m_language = 1;
    // Findings are collected instead of failing on the spot, because much of the checking runs
    // inside callbacks and helpers, where a QVERIFY would return from that function alone and the
    // row would carry on.
    QStringList m_problems;

    QSqlDatabase& db() { return m_scratch->db(); }

    void exec(const QString& sql) {
        QSqlQuery q(db());
        if (!q.exec(sql))
            m_problems << sql + QStringLiteral(": ") + q.lastError().text();
    }

    // Runs the window check and keeps what it finds, under the window's name.
    void check(QWidget* window, WindowCheckOptions options = {}) {
        if (!window) {
            m_problems << QStringLiteral("a window did not come up");
            return;
        }
        // The row's language replaces whatever the caller's options hold, so the 0 that some
        // callers put first in their braces has no effect on the language.
        options.language = m_language;
        for (const QString& p : korva::test::checkWindow(window, options))
            m_problems << korva::test::describe(window) + QStringLiteral(": ") + p;
    }

    // Keeps the problem when `ran` is false.
    void expect(bool ran, const QString& what) {
        if (!ran)
            m_problems << what;
    }

    // A new Ante Mortem form from the report entry, shown modelessly and active.
    QWidget* openForm() {
        // The entry point returns nothing, so the new form has to be found among the visible
        // top-level windows by its object name. If several matched, the last one would be taken.
        m_exForm(nullptr, 0);
        QWidget* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("F_RAnteMortemV3") && w->isVisible())
                form = w;
        if (!form)
            return nullptr;
        // Keyboard focus takes effect only in the active window, and the F3 and F4 helpers set
        // focus on an edit before they send their key.
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form))
            m_problems << QStringLiteral("the Ante Mortem form did not become active");
        return form;
    }

    void closeForm(QWidget* form) {
        if (!form)
            return;
        form->close();
        form->deleteLater();
        // deleteLater alone would wait for the event loop. Delivering the deferred deletes here
        // destroys the form at once, so it is gone before the next row looks for a form by name
        // and before the library that created it is unloaded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // F4 in the date opens the calendar; the calendar is checked when `checkIt`.
    void calendar(QWidget* form, bool checkIt) {
        auto* date = form->findChild<QLineEdit*>(QStringLiteral("cxDataAbate"));
        date->setFocus();
        QTest::keyClick(date, Qt::Key_F4);
        // The popup is looked up after the key press, as a descendant of the form, so a calendar
        // that is created on first use is found as well.
        QWidget* popup = form->findChild<QWidget*>(QStringLiteral("cxDataAbatePopup"));
        expect(popup && popup->isVisible(), QStringLiteral("F4 in the date opened no calendar"));
        if (!popup)
            return;
        if (checkIt) {
            expect(QTest::qWaitForWindowExposed(popup),
                   QStringLiteral("the calendar stayed hidden"));
            check(popup);
        }
        QTest::keyClick(popup, Qt::Key_Escape);
        // This hides the popup even if Escape left it up; closing a window that is already hidden
        // does no harm.
        popup->close();
    }

    // F3 in the company code opens the company lookup; `steps` run while it is up.
    void companyLookup(QWidget* form, const WhenModal::Steps& steps) {
        // The watcher must exist before the key is sent: the key press does not return while the
        // modal lookup is up, so the steps and the closing reject have to run from inside it. The
        // same pattern is used for every modal window below.
        const WhenModal lookup(WhenModal::named(QStringLiteral("F_PesquisaGlobal5")),
                               [&steps](QWidget* d) {
                                   steps(d);
                                   static_cast<QDialog*>(d)->reject();
                               });
        auto* edit = form->findChild<QLineEdit*>(QStringLiteral("edEmpresa"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F3);
        expect(lookup.ran, QStringLiteral("F3 in the company code opened no lookup"));
    }

    void handError(const QString& text) {
        QWidget* erro = topLevel(QStringLiteral("F_Erro"));
        // The window's class is not known to this program, so the method is called by name through
        // the meta-object. The call gives false when no such method takes a single QString. In the
        // same thread it runs directly, so it returns after the window it raises has closed.
        expect(erro && QMetaObject::invokeMethod(erro, "tratarErro", Q_ARG(QString, text)),
               QStringLiteral("the error window took no error"));
    }

    void checkErrorWindow(const QString& rawText) {
        const WhenModal window(WhenModal::named(QStringLiteral("F_Erro")), [this](QWidget* w) {
            check(w);
            // The click comes after the check because it dismisses the window and lets the waiting
            // handError call return.
            w->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))->click();
        });
        handError(rawText);
        expect(window.ran, QStringLiteral("the error window did not come up"));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        // Qt takes its temporary path from this variable on Unix, so temporary files made through
        // it from here on land in m_tmp and are removed with it. It is set before the library
        // loads.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        qputenv("KORVA_OPEN_COMMAND", "true");
        m_scratch = std::make_unique<korva::test::ScratchDatabase>(korva::db::Backend::SQLite);
        QVERIFY2(m_scratch->isValid(), qPrintable(m_scratch->errorString()));
        korva::dbtools::installSchema(db());
        korva::dbtools::generateDemoData(db(), {20261215, QDate::currentDate(), 2, 6});
        // This gives the code KORVA-20099 a text in the database. The two error-window rows both
        // raise that code, and whether this table can be found is what separates them.
        exec(QStringLiteral("insert into korva.mensagem_erro (codigo, mensagem) values "
                            "('KORVA-20099', 'Registro já cadastrado. Verifique os dados "
                            "informados.')"));
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u'\n')));
        // Loaded once, as a host loads it: the library-wide windows are made while it loads.
        m_handle = ::dlopen(KORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(m_handle, ::dlerror());
        // dlsym returns an untyped address and the casts are not checked, so the function types at
        // the top must match the library's exports exactly. A missing name gives null, which the
        // QVERIFY below catches.
        m_dbSync = reinterpret_cast<DBSyncFn>(::dlsym(m_handle, "DBSync"));
        m_exForm = reinterpret_cast<ExFormFn>(::dlsym(m_handle, "Ex_F_RAnteMortemV3"));
        m_libExit = reinterpret_cast<LibExitFn>(::dlsym(m_handle, "LibExit"));
        QVERIFY(m_dbSync && m_exForm && m_libExit);
    }

    // Qt Test also calls this when initTestCase has failed, hence the null checks. LibExit has to
    // run while the library's code is still mapped, and the scratch database still exists at this
    // point.
    void cleanupTestCase() {
        if (m_libExit)
            m_libExit();
        if (m_handle)
            ::dlclose(m_handle);
    }

    void windows_data() {
        // windows() compares these texts literally, so a changed name must be changed there too or
        // the row ends in "no such window". For the rows starting with "lookup ", the rest of the
        // text is the dialog's object name.
        const QStringList windows{
            QStringLiteral("Ante Mortem form"),
            QStringLiteral("its calendar"),
            QStringLiteral("company lookup F_PesquisaGlobal5"),
            QStringLiteral("lookup F_PesquisaGlobal2"),
            QStringLiteral("lookup F_PesquisaGlobal"),
            QStringLiteral("error window, the suite's message"),
            QStringLiteral("error window, the library's own message"),
            QStringLiteral("error window, the accounting inconsistencies"),
            QStringLiteral("inconsistencies' print dialog"),
            QStringLiteral("form's warning box"),
        };
        korva::test::addWindowRows(windows);
    }

    void windows() {
        QFETCH(QString, window);
        QFETCH(int, language);
        m_language = language;
        m_problems.clear();

        // The host's session with the row's language, handed over again.
        exec(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) values "
                            "('*BDE*LANGUAGE', '%1', 1)")
                 .arg(language));
        // The language row is written before this call, so the session already holds it when the
        // library receives the connection. For language 2, the insert above stores '2' as c_value.
        m_dbSync(nullptr, &db(), nullptr);

        if (window == QLatin1String("Ante Mortem form")) {
            QWidget* form = openForm();
            QVERIFY(form);
            // The two buttons without a key of their own are reached from their edits.
            companyLookup(form, [](QWidget*) {});
            calendar(form, false);
            // The two calls before this one show that F3 and F4 really open the lookup and the
            // calendar, which backs the two names passed here. The calendar itself is not checked,
            // as it has its own row.
            check(form, {0, {}, {QStringLiteral("b_empresa"), QStringLiteral("cxDataAbate")}});
            closeForm(form);
        } else if (window == QLatin1String("its calendar")) {
            QWidget* form = openForm();
            QVERIFY(form);
            calendar(form, true);
            closeForm(form);
        } else if (window == QLatin1String("company lookup F_PesquisaGlobal5")) {
            QWidget* form = openForm();
            QVERIFY(form);
            companyLookup(form, [this](QWidget* d) { check(d); });
            closeForm(form);
        } else if (window.startsWith(QLatin1String("lookup "))) {
            // Taking everything from the second space-separated field on turns "lookup
            // F_PesquisaGlobal2" into "F_PesquisaGlobal2". The "company lookup" row does not start
            // with "lookup ", so it never reaches this branch.
            const QString name = window.section(u' ', 1);
            QWidget* dialog = topLevel(name);
            QVERIFY(dialog);
            const WhenModal up(WhenModal::is(dialog), [this](QWidget* d) {
                check(d);
                static_cast<QDialog*>(d)->reject();
            });
            QVariant value;
            // The two dialogs' abrir methods take different arguments: a query, three integers and
            // a flag for F_PesquisaGlobal2, a query, one integer and a flag for the other. The
            // argument types and the QVariant result must match the declared method, or the call
            // gives false and QVERIFY fails the row.
            const bool invoked =
                name == QLatin1String("F_PesquisaGlobal2")
                    ? QMetaObject::invokeMethod(dialog, "abrir", Q_RETURN_ARG(QVariant, value),
                                                Q_ARG(QString, kCompanySql), Q_ARG(int, 1),
                                                Q_ARG(int, 2), Q_ARG(int, 1), Q_ARG(bool, true))
                    : QMetaObject::invokeMethod(
                          dialog, "abrir", Q_RETURN_ARG(QVariant, value),
                          Q_ARG(QString,
                                kCompanySql + QStringLiteral(" where upper(Razao_Social) like "
                                                             ":WordSearch")),
                          Q_ARG(int, 1), Q_ARG(bool, true));
            QVERIFY(invoked);
            expect(up.ran, name + QStringLiteral(" did not come up"));
        } else if (window == QLatin1String("error window, the suite's message")) {
            checkErrorWindow(QStringLiteral("KORVA-20099: registro duplicado"));
        } else if (window == QLatin1String("error window, the library's own message")) {
            // With the table out of the way under another name, the same error text has to be
            // shown without the database's message. The rename back afterwards matters because
            // later rows use the same database.
            exec(QStringLiteral("alter table korva.mensagem_erro rename to mensagem_fora"));
            checkErrorWindow(QStringLiteral("KORVA-20099: registro duplicado"));
            exec(QStringLiteral("alter table korva.mensagem_fora rename to mensagem_erro"));
        } else if (window.startsWith(QLatin1String("error window, the accounting")) ||
                   window == QLatin1String("inconsistencies' print dialog")) {
            const bool printDialog = window.startsWith(QLatin1String("inconsistencies"));
            // The pending entry is inserted before the error is raised, so the list has something
            // to show when it comes up.
            exec(
                QStringLiteral(
                    "insert into korva_fis.inconsistencia_contabil_pendente (codigo_empresa, data, "
                    "chave, especie, documento, descricao_erro) values (1, '%1', 48213, 'NOTA "
                    "FISCAL DE ENTRADA', 'NF 001245/1', 'Conta contábil não encontrada.')")
                    .arg(QDate::currentDate().toString(Qt::ISODate)));
            const WhenModal viewer(
                WhenModal::named(QStringLiteral("F_ProcessarContabilizacaoInconsistencia")),
                [this, printDialog](QWidget* w) {
                    if (!printDialog) {
                        check(w);
                    } else {
                        // This is a modal dialog inside a modal window, so a second watcher is set
                        // up within the first one's steps. Rejecting the print dialog lets the
                        // B_Imprime click return, and only then is B_Sair clicked to close the
                        // list.
                        const WhenModal dialog(isPrintDialog(), [this](QWidget* d) {
                            check(d);
                            static_cast<QDialog*>(d)->reject();
                        });
                        w->findChild<QAbstractButton*>(QStringLiteral("B_Imprime"))->click();
                        expect(dialog.ran, QStringLiteral("Imprime opened no print dialog"));
                    }
                    w->findChild<QAbstractButton*>(QStringLiteral("B_Sair"))->click();
                });
            // This text leads to the inconsistency list instead of F_Erro, so the watcher above
            // waits for the list's name.
            handError(QStringLiteral("ORA-20999: CTB_ONLINE: lançamento recusado"));
            expect(viewer.ran, QStringLiteral("the inconsistency list did not come up"));
        } else if (window == QLatin1String("form's warning box")) {
            QWidget* form = openForm();
            QVERIFY(form);
            // The demo data was generated with today's date, so this day in 2001 serves as the one
            // without lots.
            form->findChild<QLineEdit*>(QStringLiteral("cxDataAbate"))
                ->setText(QStringLiteral("01/01/2001"));
            const WhenModal box(isMessageBox(), [this, form](QWidget* b) {
                expect(QTest::qWaitForWindowExposed(b), QStringLiteral("the box stayed hidden"));
                check(b, {0, form, {}});
                // Clicking Ok ends the box, which lets the B_Visualiza click below return so the
                // form can be closed.
                static_cast<QMessageBox*>(b)->button(QMessageBox::Ok)->click();
            });
            form->findChild<QAbstractButton*>(QStringLiteral("B_Visualiza"))->click();
            expect(box.ran, QStringLiteral("Visualiza on a day without lots gave no warning"));
            closeForm(form);
        } else {
            QFAIL("no such window");
        }
        // The verdict comes after the branch has closed its windows, so a finding does not leave
        // one open for the next row, and the failure lists every problem of the row at once.
        QVERIFY2(m_problems.isEmpty(), qPrintable(u'\n' + m_problems.join(u'\n')));
    }
};

// In a widgets program this macro creates a QApplication, which topLevelWidgets and the simulated
// keys and clicks depend on.
QTEST_MAIN(tst_PluginWindows)
#include "tst_pluginwindows.moc"
