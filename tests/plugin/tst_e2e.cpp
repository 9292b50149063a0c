// End to end, as the desktop client runs it: the built plug-in loaded with dlopen, the
// session handed over, the report entry called modally, "&Visualiza" pressed on the form,
// and the merged PDF written and handed to the program that opens files
// (KORVA_OPEN_COMMAND, here a recorder script). On SQLite and PostgreSQL.

#include "TestBackends.h"

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Dialect.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

using korva::db::Backend;

namespace {

using DBSyncFn = void (*)(void*, void*, void*);
using ExFormFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();

struct Plugin {
    void* handle = nullptr;
    DBSyncFn dbSync = nullptr;
    ExFormFn exForm = nullptr;
    LibExitFn libExit = nullptr;
    Plugin() {
        handle = ::dlopen(KORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            dbSync = reinterpret_cast<DBSyncFn>(::dlsym(handle, "DBSync"));
            exForm = reinterpret_cast<ExFormFn>(::dlsym(handle, "Ex_F_RAnteMortemV3"));
            libExit = reinterpret_cast<LibExitFn>(::dlsym(handle, "LibExit"));
        }
    }
    ~Plugin() {
        if (handle)
            ::dlclose(handle);
    }
};

QWidget* childNamed(QWidget* parent, const char* name) {
    return parent->findChild<QWidget*>(QString::fromLatin1(name));
}

} // namespace

class tst_E2E : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        // The report's private folder and the recorder live under the test's own folder.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        const QString recorder = m_tmp.filePath(QStringLiteral("recorder.sh"));
        QFile script(recorder);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "cp \"$1\" \"$(dirname \"$0\")/opened.pdf.part\" &&\n"
            "  mv \"$(dirname \"$0\")/opened.pdf.part\" \"$(dirname \"$0\")/opened.pdf\" &&\n"
            "  printf '%s' \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
        qputenv("KORVA_OPEN_COMMAND", QFile::encodeName(recorder));
    }

    void visualizaOpensTheMergedReport_data() { korva::test::addBackendRows(); }
    void visualizaOpensTheMergedReport() {
        KORVA_SCRATCH_DATABASE(scratch);
        QSqlDatabase& db = scratch.db();
        korva::dbtools::installSchema(db);
        // The form opens on today's date: the plant slaughters today.
        korva::dbtools::generateDemoData(db, {20261215, QDate::currentDate(), 1, 8});
        QFile::remove(m_tmp.filePath(QStringLiteral("opened.txt")));
        QFile::remove(m_tmp.filePath(QStringLiteral("opened.pdf")));

        // The client's session: its company set at login, the hand-over rows written.
        QSqlQuery q(db);
        QVERIFY(q.prepare(
            korva::db::Dialect::forConnection(db).statement(korva::db::Stmt::SetEmpresa)));
        q.bindValue(QStringLiteral(":empresa"), 0);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) "
                                      "values ('*BDE*LANGUAGE', '1', 1)")));

        Plugin plugin;
        QVERIFY2(plugin.handle, ::dlerror());
        QVERIFY(plugin.dbSync && plugin.exForm && plugin.libExit);
        plugin.dbSync(nullptr, &db, nullptr);

        QStringList unexpected; // message boxes and other windows that came up
        int operators = -1;
        bool formShown = false;
        // Each modal window runs its own loop and a timer does not fire inside its own
        // slot: one poller for the form, one for the windows opened from it.
        QTimer formDriver;
        QTimer innerDriver;
        connect(&innerDriver, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                unexpected << box->text();
                box->done(QMessageBox::Ok);
            } else if (modal && modal->objectName() == QLatin1String("F_PesquisaGlobal5")) {
                // The lookup made at load has its search operators.
                operators = modal->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->count();
                static_cast<QAbstractButton*>(childNamed(modal, "B_Cancela"))->click();
            } else if (modal && modal->objectName() != QLatin1String("F_RAnteMortemV3")) {
                // Any other window is not part of the road: noted, and closed.
                unexpected << modal->objectName() + QStringLiteral(" (") +
                                  QString::fromLatin1(modal->metaObject()->className()) + u')';
                modal->close();
            }
        });
        connect(&formDriver, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (formShown || !modal || modal->objectName() != QLatin1String("F_RAnteMortemV3"))
                return;
            formShown = true;
            QWidget* edit = childNamed(modal, "edEmpresa");
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_F3);
            static_cast<QAbstractButton*>(childNamed(modal, "B_Visualiza"))->click();
            static_cast<QAbstractButton*>(childNamed(modal, "B_Sair"))->click();
        });
        formDriver.start(20);
        innerDriver.start(20);
        plugin.exForm(nullptr, 1);
        formDriver.stop();
        innerDriver.stop();
        plugin.libExit();

        QVERIFY(formShown);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));
        QCOMPARE(operators, 9);
        // The recorder runs detached: give it a moment.
        const QString record = m_tmp.filePath(QStringLiteral("opened.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QString privateDir =
            QDir(m_tmp.path()).filePath(QStringLiteral("korva-%1").arg(::getuid()));
        // The viewer gets the run's own copy, in a folder of the run inside the private
        // folder.
        const QFileInfo viewed(QString::fromUtf8(recorded.readAll()));
        QCOMPARE(viewed.fileName(), QStringLiteral("AnteMortem.pdf"));
        QCOMPARE(QFileInfo(viewed.absolutePath()).absolutePath(), privateDir);
        QVERIFY(QFileInfo(QDir(privateDir).filePath(QStringLiteral("AnteMortem.pdf"))).isFile());
        QProcess pages;
        pages.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"),
                                             m_tmp.filePath(QStringLiteral("opened.pdf"))});
        QVERIFY(pages.waitForFinished(30000));
        QCOMPARE(pages.exitCode(), 0);
        // At least one front page, then the back page.
        QVERIFY2(pages.readAllStandardOutput().trimmed().toInt() >= 2, "too few pages");
        // The host's connection outlives the library.
        QVERIFY(db.isOpen());
    }
};

QTEST_MAIN(tst_E2E)
#include "tst_e2e.moc"
