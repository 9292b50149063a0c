// The built plug-in, loaded with dlopen exactly as the host loads it: its export table,
// and the contract's calls in order on each backend.

#include "TestBackends.h"

#include "DbSchema.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <dlfcn.h>
#include <exception>

using korva::db::Backend;

namespace {

using DBSyncFn = void (*)(void*, void*, void*);
using LibExitFn = void (*)();

struct Plugin {
    void* handle = nullptr;
    DBSyncFn dbSync = nullptr;
    LibExitFn libExit = nullptr;
    Plugin() {
        handle = ::dlopen(KORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            dbSync = reinterpret_cast<DBSyncFn>(::dlsym(handle, "DBSync"));
            libExit = reinterpret_cast<LibExitFn>(::dlsym(handle, "LibExit"));
        }
    }
    ~Plugin() {
        if (handle)
            ::dlclose(handle);
    }
};

int countRows(QSqlDatabase& db, const QString& where) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from korva.korva_session where ") + where) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

class tst_Plugin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportTableHoldsTheContractOnly() {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral(KORVA_PLUGIN_PATH)});
        QVERIFY(nm.waitForFinished(20000));
        QCOMPARE(nm.exitCode(), 0);
        QStringList exported;
        for (const QString& line : QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n')) {
            const QStringList cols = line.simplified().split(u' ');
            if (cols.size() < 3)
                continue;
            const QString name = cols.at(2);
            // What the linker defines in every shared object is not ours.
            if (name == QLatin1String("_edata") || name == QLatin1String("_end") ||
                name == QLatin1String("__bss_start") || name == QLatin1String("_init") ||
                name == QLatin1String("_fini"))
                continue;
            exported << name;
        }
        exported.sort();
        QCOMPARE(exported,
                 (QStringList{QStringLiteral("DBSync"), QStringLiteral("Ex_F_RAnteMortemV3"),
                              QStringLiteral("LibExit")}));
    }

    void hostCallsTheContractInOrder_data() { korva::test::addBackendRows(); }
    void hostCallsTheContractInOrder() {
        KORVA_SCRATCH_DATABASE(scratch);
        korva::dbtools::installSchema(scratch.db());
        QSqlDatabase& db = scratch.db();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) "
                                      "values ('*BDE*LANGUAGE', '2', 1)")));
        QVERIFY(q.exec(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) "
                                      "values ('MINHA SESSAO', 'x', 2)")));

        Plugin plugin;
        QVERIFY2(plugin.handle, ::dlerror());
        QVERIFY(plugin.dbSync && plugin.libExit);
        plugin.dbSync(nullptr, &db, nullptr);
        QCOMPARE(countRows(db, QStringLiteral("name like '*BDE*%'")), 0);
        QCOMPARE(countRows(db, QStringLiteral("name = 'MINHA SESSAO'")), 1);
        plugin.libExit();
        // The host's connection outlives the library.
        QVERIFY(db.isOpen());
        QVERIFY(q.exec(QStringLiteral("select 1")));
    }

    // A host unloads the library after LibExit and may load it again. Qt keeps pointers into
    // the library (the descriptions of the value types it registered), so the library must
    // stay mapped once unloaded: loaded again, it is the same copy, not one at a new address
    // beside Qt's dangling pointers.
    void unloadedLibraryStaysMapped() {
        {
            Plugin plugin;
            QVERIFY2(plugin.handle, ::dlerror());
        }
        void* still = ::dlopen(KORVA_PLUGIN_PATH, RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY(still);
        ::dlclose(still);
    }

    void errorsReachTheHostAsExceptions() {
        korva::test::ScratchDatabase scratch(Backend::SQLite); // no suite tables
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        Plugin plugin;
        QVERIFY2(plugin.handle, ::dlerror());
        QSqlDatabase& db = scratch.db();
        bool caught = false;
        try {
            plugin.dbSync(nullptr, &db, nullptr);
        } catch (const std::exception& e) {
            caught = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("korva_session")),
                     e.what());
        }
        QVERIFY(caught);
        plugin.libExit();
        QVERIFY(db.isOpen());
    }
};

QTEST_MAIN(tst_Plugin)
#include "tst_plugin.moc"
