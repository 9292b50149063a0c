#pragma once
// Running a test once per database backend.
//
// SQLite is always there. PostgreSQL is there when KORVA_TEST_PG_SERVER names a test
// server ("host:port/database", with KORVA_TEST_PG_USER its superuser), as
// scripts/pg-test-server.sh sets up. A test function takes the backend from its _data()
// table and skips the rows of a backend that is not there:
//
//     void tst_Foo::bar_data() { korva::test::addBackendRows(); }
//     void tst_Foo::bar() {
//         KORVA_SCRATCH_DATABASE(scratch); // fetches "backend", skips or opens
//         scratch.exec("create table t (id integer)");
//         ...
//     }
//
// A ScratchDatabase is an empty database of the test's own, gone when it is destroyed:
// on SQLite a temp folder with the main file "plant.db" and the four schema files
// attached; on PostgreSQL a database "korva_t_<pid>_<n>" on the test server with the
// four schemas created empty. Tests create their own fixture tables.
//
// Everything here works under QTEST_GUILESS_MAIN (a QCoreApplication is enough).

#include <db/Dialect.h>

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(korva::db::Backend)

namespace korva::test {

// The backends the tests run on: SQLite, then PostgreSQL, in that order.
QList<db::Backend> allBackends();
// Those reachable here: SQLite always, PostgreSQL when KORVA_TEST_PG_SERVER is set.
QList<db::Backend> availableBackends();
bool isAvailable(db::Backend backend);
// The row name of a backend: "sqlite", "postgresql".
QString backendTag(db::Backend backend);
// Why a backend is not reachable, for QSKIP.
QString unavailableReason(db::Backend backend);

// _data() helpers. The column is named "backend"; rows are made for every backend so that
// an absent one shows up as skipped, not silently missing.
void addBackendColumn();
// One row per backend, named by backendTag().
void addBackendRows();
// A row of a combined table, named "<backend>/<tag>", with the backend already filled in.
QTestData& newBackendRow(db::Backend backend, const QString& tag);

// The PostgreSQL test server, from the environment; empty when not configured.
QString pgServer(); // "host:port/database"
QString pgUser();

class ScratchDatabase {
public:
    // Never throws: check isValid() (KORVA_SCRATCH_DATABASE does).
    explicit ScratchDatabase(db::Backend backend);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool isValid() const;
    QString errorString() const;

    // The open connection, registered under connectionName().
    QSqlDatabase& db();
    QString connectionName() const;
    db::Backend backend() const;
    // The Qt driver name of the backend (QSQLITE, QPSQL).
    QString driverName() const;
    // What a Database's "SERVER NAME" parameter takes to reach this database: the main
    // file's path on SQLite, "host:port/database" on PostgreSQL.
    QString serverName() const;
    // What "USER NAME" takes (empty on SQLite).
    QString userName() const;

    // Runs a fixture statement; throws std::runtime_error with the database's error text
    // (and the statement) when it fails.
    void exec(const QString& sql);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace korva::test

// Skips the current test row when the backend is not reachable here.
#define KORVA_SKIP_UNLESS_AVAILABLE(backend)                                                       \
    do {                                                                                           \
        if (!korva::test::isAvailable(backend))                                                    \
            QSKIP(qPrintable(korva::test::unavailableReason(backend)));                            \
    } while (false)

// Fetches the "backend" column, skips when it is not reachable and opens a ScratchDatabase
// on it named `var`; fails the test when the database cannot be made.
#define KORVA_SCRATCH_DATABASE(var)                                                                \
    QFETCH(korva::db::Backend, backend);                                                           \
    KORVA_SKIP_UNLESS_AVAILABLE(backend);                                                          \
    korva::test::ScratchDatabase var(backend);                                                     \
    QVERIFY2(var.isValid(), qPrintable(var.errorString()))
