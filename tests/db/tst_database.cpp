// Database: parameter list, adopting the host's connection, connections of its own.

#include <TestBackends.h>

#include <db/Connection.h>
#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <db/SqliteSession.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using korva::db::Backend;
using korva::db::Database;
using korva::db::DbError;
using korva::db::Query;
using korva::test::ScratchDatabase;

namespace {

// Connections a Database opened for itself and left behind.
QStringList ownConnections() {
    QStringList out;
    // The hyphen matters: the scratch databases' own connections start with "korva_scratch_" and
    // must not be counted.
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("korva-")))
            out << name;
    return out;
}

// `table` is pasted in after "from", so a bracketed subquery with an alias works as well as a
// table name.
int countRows(Database& db, const QString& table) {
    Query q(db);
    q.setSql(QStringLiteral("select count(*) as n from ") + table);
    q.open();
    return static_cast<int>(q.field(0).asInteger());
}

// Points `db` at the scratch database through its parameter list, so that it opens a second,
// separate session there. Must run before `db` is connected, because the parameters are locked
// from then on.
void configureOwn(Database& db, ScratchDatabase& s) {
    db.setDriverName(s.driverName());
    db.setParams({QStringLiteral("SERVER NAME=") + s.serverName(),
                  QStringLiteral("USER NAME=") + s.userName(), QStringLiteral("PASSWORD="),
                  QStringLiteral("DEFAULT COMPANY=1")});
}

// Another process holding a POSIX lock on the whole of a file, as SQLite itself locks
// (what a "begin exclusive" of the sqlite3 shell keeps): from construction, once the child
// says it holds the lock, until destruction.
class LockingProcess {
public:
    // Two pipes join the processes: the child sends one byte over `ready`, '1' when it holds the
    // lock and '0' when not; `release` carries no data, and its closing tells the child to exit.
    // If a pipe cannot be made, locked() stays false.
    explicit LockingProcess(const QString& file) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        // Encoded before the fork because it allocates memory, which the child must not do.
        const QByteArray path = QFile::encodeName(file);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls in the child of a threaded process.
            ::close(ready[0]);
            ::close(release[1]);
            // The lock has to belong to another process: POSIX record locks never conflict between
            // descriptors of the same one.
            const int fd = ::open(path.constData(), O_RDWR);
            // The zeroed start and length, counted from the beginning of the file, mean every byte
            // to its end, however far it grows.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK fails at once instead of waiting, so a file already locked is reported as
            // '0' and the parent is not left hanging.
            const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            char c;
            // Sleeps until the parent closes its end of the pipe, when read() returns 0. The lock
            // goes with the process, so it needs no explicit unlocking; if the test program dies,
            // its end closes too and the child does not stay behind.
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The parent has just closed its copies of the child's ends. With its own write end of
        // `ready` still open, the read below would wait forever if the child died without
        // answering.
        m_release = release[1];
        char held = '0';
        // Blocks until the child has answered, so the lock is in force, or known to have failed,
        // when the constructor returns. A failed fork (-1) skips the read.
        m_locked = m_pid > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    // The pipe has to be closed before the wait: the other way round, each process would wait for
    // the other. After waitpid() the child is gone and the file is unlocked.
    ~LockingProcess() {
        if (m_release >= 0)
            ::close(m_release); // the child's read ends, and it exits
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace

// Runs the tests on Database and on the connection helpers beneath it. The class has no fields, so
// the slots share no state and each builds the databases it needs. Qt Test calls the "_data" slot
// first and then runs the test once per row; the rows whose backend is not reachable are skipped
// inside the test.
class tst_Database : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paramLookup();
    void setParamsText_data();
    void setParamsText();
    void paramsLockedWhileConnected_data() { korva::test::addBackendRows(); }
    void paramsLockedWhileConnected();
    void findByAlias();
    void adoptedSeesHostTransaction_data();
    void adoptedSeesHostTransaction();
    void adoptRefusesClosedHost();
    void hostClosesAdoptedConnection_data() { korva::test::addBackendRows(); }
    void hostClosesAdoptedConnection();
    void ownConnection_data() { korva::test::addBackendRows(); }
    void ownConnection();
    void failingAfterConnect_data() { korva::test::addBackendRows(); }
    void failingAfterConnect();
    void openFailure_data();
    void openFailure();
    void statementObserver_data() { korva::test::addBackendRows(); }
    void statementObserver();
    void serverClockInsideTransaction_data() { korva::test::addBackendRows(); }
    void serverClockInsideTransaction();
    void lockedSqliteFileSaysSo_data();
    void lockedSqliteFileSaysSo();
    void scopedConnectionEndsWhenTheRunFails_data() { korva::test::addBackendRows(); }
    void scopedConnectionEndsWhenTheRunFails();
};

void tst_Database::paramLookup() {
    Database db(QStringLiteral("params"));
    QVERIFY(db.params().isEmpty());
    // LANGUAGE is given twice in different case: names compare without regard to case and the
    // first entry wins, so the lookup below expects "3", not "1".
    db.setParams({QStringLiteral("SERVER NAME=plant"), QStringLiteral("LANGUAGE=3"),
                  QStringLiteral("language=1"), QStringLiteral("PASSWORD=a=b=c"),
                  QStringLiteral("EMPTY="), QStringLiteral("BARE")});
    QCOMPARE(db.paramValue(QStringLiteral("Language")), QStringLiteral("3"));
    QCOMPARE(db.paramValue(QStringLiteral("server name")), QStringLiteral("plant"));
    // Only the first '=' separates name from value; the others belong to the value.
    QCOMPARE(db.paramValue(QStringLiteral("PASSWORD")), QStringLiteral("a=b=c"));
    QCOMPARE(db.paramValue(QStringLiteral("EMPTY")), QString());
    // An empty value and a missing name both read as an empty string; hasParam() is what tells
    // them apart.
    QVERIFY(db.hasParam(QStringLiteral("empty")));
    QVERIFY(db.hasParam(QStringLiteral("BARE")));
    QCOMPARE(db.paramValue(QStringLiteral("BARE")), QString());
    QVERIFY(!db.hasParam(QStringLiteral("DEFAULT COMPANY")));
    QCOMPARE(db.paramValue(QStringLiteral("DEFAULT COMPANY")), QString());
    // A name is the whole text before '=', not a prefix of it.
    QVERIFY(!db.hasParam(QStringLiteral("SERVER")));
    QVERIFY(!db.hasParam(QStringLiteral("LANG")));

    // A new list replaces the old one whole; nothing is merged.
    db.setParams({QStringLiteral("USER NAME=x")});
    QCOMPARE(db.params(), QStringList{QStringLiteral("USER NAME=x")});
    QVERIFY(!db.hasParam(QStringLiteral("LANGUAGE")));
}

void tst_Database::setParamsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // The final line break ends the last line and does not start an empty one: two breaks here
    // give two entries, and an empty text gives none.
    QTest::newRow("crlf") << "LANGUAGE=3\r\nDEFAULT COMPANY=2\r\n"
                          << QStringList{"LANGUAGE=3", "DEFAULT COMPANY=2"};
    QTest::newRow("crlf, no final break")
        << "LANGUAGE=3\r\nDEFAULT COMPANY=2" << QStringList{"LANGUAGE=3", "DEFAULT COMPANY=2"};
    QTest::newRow("lf") << "A=1\nB=2\n" << QStringList{"A=1", "B=2"};
    QTest::newRow("mixed") << "A=1\r\nB=2\nC=" << QStringList{"A=1", "B=2", "C="};
    QTest::newRow("value with equals") << "PASSWORD=x=y\r\n" << QStringList{"PASSWORD=x=y"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line") << "A=1" << QStringList{"A=1"};
}

void tst_Database::setParamsText() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    Database db(QStringLiteral("text"));
    // An entry from before, to show that the text replaces the list and is not added to it.
    db.setParams({QStringLiteral("OLD=1")});
    db.setParamsText(text);
    QCOMPARE(db.params(), lines);
    QVERIFY(!db.hasParam(QStringLiteral("OLD")));
    // A carriage return left at the end would become part of the value, "3\r" instead of "3".
    for (const QString& line : lines)
        QVERIFY(!line.contains(u'\r'));
}

void tst_Database::paramsLockedWhileConnected() {
    KORVA_SCRATCH_DATABASE(s);
    const QStringList before{QStringLiteral("LANGUAGE=2")};

    Database adopted(QStringLiteral("locked_adopted"));
    adopted.setParams(before);
    QVERIFY_THROWS_NO_EXCEPTION(adopted.adoptHandle(s.db()));
    // While a connection is held both setters throw, and they throw before changing anything: the
    // list afterwards is still the one set before.
    QVERIFY_THROWS_EXCEPTION(DbError, adopted.setParams({QStringLiteral("LANGUAGE=3")}));
    QVERIFY_THROWS_EXCEPTION(DbError, adopted.setParamsText(QStringLiteral("LANGUAGE=3")));
    QCOMPARE(adopted.params(), before);
    // Letting go of the handle unlocks the parameters.
    adopted.releaseHandle();
    QVERIFY_THROWS_NO_EXCEPTION(adopted.setParamsText(QStringLiteral("LANGUAGE=3\r\n")));
    QCOMPARE(adopted.paramValue(QStringLiteral("LANGUAGE")), QStringLiteral("3"));

    // The same rule for a connection the database opened itself, where close() is what unlocks the
    // list.
    Database own(QStringLiteral("locked_own"));
    configureOwn(own, s);
    QVERIFY_THROWS_NO_EXCEPTION(own.open());
    const QStringList ownParams = own.params();
    QVERIFY_THROWS_EXCEPTION(DbError, own.setParams({}));
    QCOMPARE(own.params(), ownParams);
    own.close();
    QVERIFY_THROWS_NO_EXCEPTION(own.setParams({}));
}

// Databases register under their alias from construction to destruction, and lookup ignores case.
// When two share an alias the newer one is found, and the older one again once the newer is gone.
void tst_Database::findByAlias() {
    QCOMPARE(Database::find(QStringLiteral("alias_probe")), nullptr);
    // Naming an alias nobody holds is an error when the query is constructed, not later when it is
    // opened.
    QVERIFY_THROWS_EXCEPTION(DbError, Query(QStringLiteral("alias_probe")));
    {
        Database first(QStringLiteral("alias_probe"));
        QCOMPARE(Database::find(QStringLiteral("ALIAS_PROBE")), &first);
        {
            Database second(QStringLiteral("Alias_Probe"));
            QCOMPARE(Database::find(QStringLiteral("alias_probe")), &second);
            // A query made by alias binds to the database that the lookup finds at that moment.
            Query q(QStringLiteral("alias_probe"));
            QCOMPARE(&q.database(), &second);
        }
        QCOMPARE(Database::find(QStringLiteral("alias_probe")), &first);
    }
    QCOMPARE(Database::find(QStringLiteral("alias_probe")), nullptr);
}

void tst_Database::adoptedSeesHostTransaction_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<bool>("release"); // else close()
    // Gives four rows, "sqlite/close", "sqlite/release" and the same two for PostgreSQL, as either
    // way of letting go must spare the host's connection.
    for (Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("close")) << false;
        korva::test::newBackendRow(b, QStringLiteral("release")) << true;
    }
}

void tst_Database::adoptedSeesHostTransaction() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(bool, release);
    QVERIFY_THROWS_NO_EXCEPTION(
        s.exec(QStringLiteral("create table korva.korva_session (name varchar(60), "
                              "c_value varchar(200), n_value integer)")));

    QVERIFY_THROWS_NO_EXCEPTION(s.exec(
        QStringLiteral("insert into korva.korva_session values ('*BDE*DEFAULT COMPANY', '2', 0)")));

    // The host writes a row in its own session and has not committed it.
    QSqlDatabase host = s.db();
    // The first row was committed before this point, outside any transaction; the next one exists
    // only inside it. The rollback at the end tells the two apart.
    QVERIFY(host.transaction());
    QSqlQuery hostQuery(host);
    QVERIFY2(hostQuery.exec(QStringLiteral(
                 "insert into korva.korva_session values ('*BDE*LANGUAGE', '3', 1)")),
             qPrintable(hostQuery.lastError().text()));

    Database db(QStringLiteral("adopted"));
    int hookRuns = 0;
    // Adopting is not connecting: the hook is for connections the database opens itself, and the
    // count must still be 0 further down.
    db.afterConnect = [&](Database&) { ++hookRuns; };
    QVERIFY_THROWS_NO_EXCEPTION(db.adoptHandle(host));
    QVERIFY(db.connected());
    QVERIFY(db.hasAdoptedHandle());
    // A second handle is refused while one is held, even when it is the same one.
    QVERIFY_THROWS_EXCEPTION(DbError, db.adoptHandle(host));

    Query q(db);
    q.setSql(QStringLiteral("select c_value from korva.korva_session where name = :name"));
    q.paramByName(QStringLiteral("name")).setAsString(QStringLiteral("*BDE*LANGUAGE"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    // No other session can see the uncommitted row, so finding it proves that the query ran on the
    // host's own connection.
    QCOMPARE(q.field(0).asString(), QStringLiteral("3"));
    Query del(db);
    del.setSql(QStringLiteral("delete from korva.korva_session"));
    QVERIFY_THROWS_NO_EXCEPTION(del.execSql());
    // Both the committed and the uncommitted row.
    QCOMPARE(del.rowsAffected(), 2);
    QCOMPARE(hookRuns, 0);
    // Only `q` holds a result set; `del` was executed and opened none.
    QCOMPARE(db.openDatasetCount(), 1);

    if (release)
        db.releaseHandle();
    else
        db.close();
    QVERIFY(!db.connected());
    QVERIFY(!db.hasAdoptedHandle());
    // Letting go also closes the queries still open on the database, although the connection
    // itself stays up.
    QVERIFY(!q.active());
    QCOMPARE(db.openDatasetCount(), 0);

    // The host's connection and its transaction go on: the library's delete ran inside
    // it, so the rollback brings back the committed row and drops the uncommitted one.
    QVERIFY(host.isOpen());
    QVERIFY(s.db().isOpen());
    QVERIFY2(hostQuery.exec(QStringLiteral("select count(*) from korva.korva_session")),
             qPrintable(hostQuery.lastError().text()));
    QVERIFY(hostQuery.next());
    // The delete is in force for the host too, because it ran in the host's transaction.
    QCOMPARE(hostQuery.value(0).toInt(), 0);
    // Ends the read, so that no statement of this query is open across the rollback.
    hostQuery.finish();
    QVERIFY2(host.rollback(), qPrintable(host.lastError().text()));
    QVERIFY2(hostQuery.exec(QStringLiteral("select name from korva.korva_session")),
             qPrintable(hostQuery.lastError().text()));
    QVERIFY(hostQuery.next());
    QCOMPARE(hostQuery.value(0).toString(), QStringLiteral("*BDE*DEFAULT COMPANY"));
    QVERIFY(!hostQuery.next());
    hostQuery.finish();

    // Adopting again after letting go works.
    QVERIFY_THROWS_NO_EXCEPTION(db.adoptHandle(host));
    QVERIFY(db.connected());
}

void tst_Database::adoptRefusesClosedHost() {
    Database db(QStringLiteral("closed_host"));
    // A default-constructed handle refers to no connection, so it is not open. The refusal must
    // leave the database as if nothing had been tried.
    QVERIFY_THROWS_EXCEPTION(DbError, db.adoptHandle(QSqlDatabase()));
    QVERIFY(!db.connected());
    QVERIFY(!db.hasAdoptedHandle());
}

void tst_Database::hostClosesAdoptedConnection() {
    KORVA_SCRATCH_DATABASE(s);
    // The parameter list would reach the same database: still, once the host's
    // connection is gone the library must not open a session of its own in its place.
    Database db(QStringLiteral("host_closed"));
    configureOwn(db, s);
    int hookRuns = 0;
    db.afterConnect = [&](Database&) { ++hookRuns; };
    QVERIFY_THROWS_NO_EXCEPTION(db.adoptHandle(s.db()));
    Query q(db);
    q.setSql(QStringLiteral("select 1 as one"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());

    // QSqlDatabase handles are shared references, so this also closes the connection the library
    // has adopted, without telling it.
    s.db().close();
    // Each way to a connection is tried, reopening the query, asking for the connection and
    // opening the database, and none may fall back on the parameter list.
    QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    QVERIFY_THROWS_EXCEPTION(DbError, db.connection());
    QVERIFY_THROWS_EXCEPTION(DbError, db.open());
    QCOMPARE(hookRuns, 0);
    // The refused attempts must not leave a half-made connection registered either.
    QVERIFY2(ownConnections().isEmpty(), qPrintable(ownConnections().join(u' ')));

    // Letting go of the dead handle makes the database usable on its own again.
    db.releaseHandle();
    QVERIFY(!db.hasAdoptedHandle());
    // With the handle released, the query opens a connection from the parameters on demand, and
    // this time the hook does run.
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(hookRuns, 1);
}

void tst_Database::ownConnection() {
    KORVA_SCRATCH_DATABASE(s);
    // Committed by another session into one of the schemas: the own connection must
    // reach the schema (attached files on SQLite) to see it.
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("create table korva_fis.probe (n integer)")));
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("insert into korva_fis.probe values (41)")));

    Database db(QStringLiteral("own"));
    configureOwn(db, s);
    int hookRuns = 0;
    QStringList hookSaw;
    // Runs while open() is still in progress, with the database already counting as connected;
    // otherwise the query inside would try to open it again. A QVERIFY that fails here leaves only
    // the hook, but the test is still marked as failed.
    db.afterConnect = [&](Database& d) {
        ++hookRuns;
        QVERIFY(d.connected());
        hookSaw << d.paramValue(QStringLiteral("DEFAULT COMPANY"));
        // The hook runs statements on the connection being opened.
        Query q(d);
        q.setSql(QStringLiteral("select n + 1 as n from korva_fis.probe"));
        q.open();
        hookSaw << q.field(0).asString();
    };

    QVERIFY(!db.connected());
    Query q(db);
    q.setSql(QStringLiteral("select n from korva_fis.probe"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open()); // opens the connection on demand
    QCOMPARE(q.field(0).asInteger(), 41);
    QVERIFY(db.connected());
    QVERIFY(!db.hasAdoptedHandle());
    // Opening the query or the database again reuses the connection, so the hook count stays at 1.
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QVERIFY_THROWS_NO_EXCEPTION(db.open());
    QCOMPARE(hookRuns, 1);
    // "1" comes from the parameter DEFAULT COMPANY=1, and "42" from the stored 41 plus 1.
    QCOMPARE(hookSaw, (QStringList{"1", "42"}));
    QCOMPARE(ownConnections().size(), 1);

    db.close();
    QVERIFY(!db.connected());
    QVERIFY(!q.active());
    // close() also unregisters the connection, while the scratch database's own session is
    // untouched.
    QVERIFY2(ownConnections().isEmpty(), qPrintable(ownConnections().join(u' ')));
    QVERIFY(s.db().isOpen());

    // Each new connection of its own runs the hook again.
    QVERIFY_THROWS_NO_EXCEPTION(db.open());
    QCOMPARE(hookRuns, 2);
}

void tst_Database::failingAfterConnect() {
    KORVA_SCRATCH_DATABASE(s);
    Database db(QStringLiteral("failing_hook"));
    configureOwn(db, s);
    int hookRuns = 0;
    db.afterConnect = [&](Database& d) {
        ++hookRuns;
        Query q(d);
        // A routine that neither backend has, so the statement fails and its DbError comes out of
        // open().
        q.setSql(QStringLiteral("select korva_no_such_routine()"));
        q.execSql();
    };
    QVERIFY_THROWS_EXCEPTION(DbError, db.open());
    QCOMPARE(hookRuns, 1);
    // The connection stays open without the rest of the hook, and the hook does not
    // run again for it.
    QVERIFY(db.connected());
    // An ordinary query still works on that connection, and the count after it shows that the hook
    // was not tried again.
    QCOMPARE(countRows(db, QStringLiteral("(select 1 as x) t")), 1);
    QCOMPARE(hookRuns, 1);
}

void tst_Database::openFailure_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server"); // %1 is a fresh temp folder
    // Files created empty in the folder before the attempt; they must be exactly what is there
    // afterwards.
    QTest::addColumn<QStringList>("existing");

    QTest::newRow("sqlite, no main file") << "QSQLITE"
                                          << "%1/plant.db" << QStringList{};
    QTest::newRow("sqlite, no schema files") << "QSQLITE"
                                             << "%1/plant.db" << QStringList{"plant.db"};
    // The main file and three of the four schema files: one gap is enough to refuse the database.
    QTest::newRow("sqlite, one schema file missing")
        << "QSQLITE"
        << "%1/plant.db"
        << QStringList{"plant.db", "plant.korva.db", "plant.korva_fis.db", "plant.korva_pec.db"};
    // Port 1 of the local machine, where no server is expected, so the attempt needs no outside
    // network.
    QTest::newRow("postgresql, nobody listening") << "QPSQL"
                                                  << "127.0.0.1:1/korva_test" << QStringList{};
    QTest::newRow("no server name") << "QSQLITE"
                                    << "" << QStringList{};
    QTest::newRow("no driver") << ""
                               << "%1/plant.db" << QStringList{};
    QTest::newRow("unknown driver") << "QNOPE"
                                    << "%1/plant.db" << QStringList{};
}

void tst_Database::openFailure() {
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QStringList, existing);
    // The rows with no driver or an unknown one are about exactly that and must run; only a real
    // driver that is not installed is a reason to skip.
    if (!driver.isEmpty() && driver != QLatin1String("QNOPE") &&
        !QSqlDatabase::isDriverAvailable(driver))
        QSKIP("driver not installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : existing) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Long and unusual, so that finding it in an error text can only mean that the password leaked
    // into it.
    const QString password = QStringLiteral("ZQ7XK2PL9MWRT4VN8BYH3CJ6DFG5S");
    Database db(QStringLiteral("failing_open"));
    db.setDriverName(driver);
    // Only the rows with a placeholder get the folder; arg() on a text without one makes Qt print
    // a warning.
    if (server.contains(QLatin1String("%1")))
        server = server.arg(dir.path());
    db.setParams({QStringLiteral("SERVER NAME=") + server, QStringLiteral("USER NAME=korva"),
                  QStringLiteral("PASSWORD=") + password});
    int hookRuns = 0;
    db.afterConnect = [&](Database&) { ++hookRuns; };

    // First open(), then connection(): the second round also shows that one failure does not leave
    // the database looking connected.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                db.open();
            else
                db.connection();
            // Reached when nothing was thrown; QFAIL returns from the test and throws nothing, so
            // the handler below does not swallow it.
            QFAIL("opening did not fail");
        } catch (const DbError& e) {
            QVERIFY(!e.message().isEmpty());
            // The parameters hold the password, so the message, what() and the statement are each
            // searched for it.
            QVERIFY2(!e.message().contains(password), qPrintable(e.message()));
            QVERIFY(!QString::fromUtf8(e.what()).contains(password));
            QVERIFY(!e.statement().contains(password));
        }
    }
    QVERIFY(!db.connected());
    QCOMPARE(hookRuns, 0);
    QVERIFY2(ownConnections().isEmpty(), qPrintable(ownConnections().join(u' ')));
    // Nothing is created where the database was looked for.
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    // Both lists are sorted, so that only the set of names counts.
    files.sort();
    existing.sort();
    // By default SQLite creates a missing file when it opens it, so a mistyped path would leave an
    // empty database behind; this comparison catches that.
    QCOMPARE(files, existing);
}

void tst_Database::statementObserver() {
    KORVA_SCRATCH_DATABASE(s);
    Database db(QStringLiteral("observed"));
    db.adoptHandle(s.db());
    QStringList seen;
    db.statementObserver = [&](const QString& sql) { seen << sql; };

    Query q(db);
    q.setSql(QStringLiteral("create table obs (v varchar(20))"));
    QVERIFY_THROWS_NO_EXCEPTION(q.execSql());
    // The SQL comment holds a colon and a word, which must not be taken for a second parameter.
    q.setSql(QStringLiteral("insert into obs values (:v) -- the value: hidden"));
    q.paramByName(QStringLiteral("v")).setAsString(QStringLiteral("bound-value"));
    QVERIFY_THROWS_NO_EXCEPTION(q.execSql());
    q.setSql(QStringLiteral("select v from obs"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asString(), QStringLiteral("bound-value"));

    // The observer gets the text as sent: ":v" has become "?", the comment is reduced to a blank
    // after the space that stood before it, and the bound value does not appear. The statements
    // arrive in the order they ran.
    QCOMPARE(seen, (QStringList{"create table obs (v varchar(20))", "insert into obs values (?)  ",
                                "select v from obs"}));
}

void tst_Database::lockedSqliteFileSaysSo_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("otherProcess"); // else another connection of this process
    QTest::newRow("the main file, another process") << "plant.db" << true;
    // The main file is free here and the lock sits on an attached one, so the error has to name
    // that file.
    QTest::newRow("a schema file, another process") << "plant.korva_fis.db" << true;
    QTest::newRow("the main file, another connection's exclusive transaction")
        << "plant.db" << false;
}

// A database that another program keeps locked is busy, not broken: the message says so and
// to try again, instead of calling the file no usable database.
void tst_Database::lockedSqliteFileSaysSo() {
    QFETCH(QString, file);
    QFETCH(bool, otherProcess);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mainFile = dir.filePath(QStringLiteral("plant.db"));
    QStringList files{mainFile};
    for (const QString& schema : korva::db::sqlite::schemaNames())
        files << korva::db::sqlite::schemaFile(mainFile, schema);
    const QString holderName = QStringLiteral("lock_holder");
    // Declared before the block that holds the handle, so it runs after that handle is gone, also
    // when a failed check returns early.
    const auto forget = qScopeGuard([&] { QSqlDatabase::removeDatabase(holderName); });
    // Lives outside the block so that the lock lasts until it is released on purpose further down.
    std::unique_ptr<LockingProcess> locker;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        // A table in each file makes it a real database with content, not an empty file. The one
        // handle is reused, so it is closed before it is given the next name.
        for (const QString& f : files) {
            holder.setDatabaseName(f);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY2(q.exec(QStringLiteral("create table t (n integer)")),
                     qPrintable(q.lastError().text()));
            holder.close();
        }
        holder.setDatabaseName(dir.filePath(file));
        if (otherProcess) {
            // The holder connection is closed at this point, so the child process is the only one
            // with a lock on the file.
            locker = std::make_unique<LockingProcess>(dir.filePath(file));
            QVERIFY(locker->locked());
        } else {
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            // An exclusive transaction keeps other connections out, those of the same process
            // included, until the holder is closed.
            QVERIFY2(q.exec(QStringLiteral("begin exclusive")), qPrintable(q.lastError().text()));
        }

        try {
            korva::db::openConnection({QStringLiteral("QSQLITE"), mainFile, {}, {}},
                                      QStringLiteral("locked"));
            QFAIL("a locked database was opened");
        } catch (const DbError& e) {
            // The path must be that of the file really locked: in the second row the schema file,
            // though only the main file's path was passed in.
            QVERIFY2(e.message().contains(QStringLiteral("bloqueado por outro programa")) &&
                         e.message().contains(QStringLiteral("Tente de novo")) &&
                         e.message().contains(dir.filePath(file)),
                     qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QStringLiteral("não é um banco de dados")),
                     qPrintable(e.message()));
            QCOMPARE(e.nativeCode(), QStringLiteral("5")); // SQLITE_BUSY
        }
        // A failed opening has to give its connection name back, or the second attempt below could
        // not use it cleanly.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("locked")));
        // Closing drops the exclusive transaction in the last row; in the others the holder is
        // closed already.
        holder.close();
    }
    // Returns only once the child has exited, so the lock is certainly gone before the next
    // opening.
    locker.reset();
    // Once the lock is gone, the same database opens.
    QVERIFY_THROWS_NO_EXCEPTION(korva::db::openConnection(
        {QStringLiteral("QSQLITE"), mainFile, {}, {}}, QStringLiteral("locked")));
    QSqlDatabase::removeDatabase(QStringLiteral("locked"));
}

void tst_Database::scopedConnectionEndsWhenTheRunFails() {
    // A run that fails while a query is open on its session still ends the session: the
    // connection's name is free again and, on a server, the session is gone.
    KORVA_SCRATCH_DATABASE(s);
    const QString name = QStringLiteral("scoped-run");
    const bool postgres = s.backend() == Backend::PostgreSQL;
    qint64 serverPid = 0;
    try {
        // Declared first and so destroyed last: when the exception passes, the query goes, then
        // the database that borrowed the connection, and only then is the connection ended.
        korva::db::ScopedConnection scope({s.driverName(), s.serverName(), s.userName(), {}}, name);
        Database shared(QStringLiteral("scoped_run"));
        shared.adoptHandle(scope.connection());
        Query q(shared);
        // On PostgreSQL the number of the server process behind this session, to look for it
        // afterwards. SQLite has no such process, so a plain 1 keeps the check after the run valid
        // for both.
        q.setSql(postgres ? QStringLiteral("select pg_backend_pid() as pid")
                          : QStringLiteral("select 1 as pid"));
        q.open();
        serverPid = q.field(0).asInteger();
        QVERIFY(QSqlDatabase::contains(name));
        // Thrown with `q` still open, the case in which a left-over statement could keep the
        // connection in use.
        throw korva::Error(QStringLiteral("falha no meio da execução"));
    } catch (const korva::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("falha no meio da execução"));
    }
    // Shows that the run got past its query, so the failure caught is the one thrown on purpose.
    QVERIFY(serverPid > 0);
    QVERIFY(!QSqlDatabase::contains(name));
    if (postgres) {
        // The server ends the session's process once the client has closed it.
        const auto sessionsOfTheRun = [&] {
            // Asks over the scratch database's own connection, which the failed run did not touch.
            QSqlQuery q(s.db());
            q.prepare(QStringLiteral("select count(*) from pg_stat_activity where pid = ?"));
            q.addBindValue(serverPid);
            // A failed query gives -1, so it cannot pass for the expected 0.
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        // Repeats the question until it yields 0, as the server process may outlive the client's
        // close for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOfTheRun(), 0, 60000);
    }
}

// Supplies main() with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_Database)
void tst_Database::serverClockInsideTransaction() {
    // The host keeps a transaction open; the server clock must still tell the time of the
    // reading, as a wall-clock time in the session's time zone, not the transaction's start.
    KORVA_SCRATCH_DATABASE(s);
    QSqlDatabase host = s.db();
    // On PostgreSQL now() stands still at the start of a transaction, so a clock built on it would
    // give the same time twice below.
    QVERIFY(host.transaction());
    Database db(QStringLiteral("clock"));
    QVERIFY_THROWS_NO_EXCEPTION(db.adoptHandle(host));
    // Both sides are relabelled as UTC, so secsTo() compares the hours and minutes as written:
    // 14:00 in one zone and 14:00 in another differ by 0.
    const auto wallClock = [](const QDateTime& t) { // compared as read, zone tags dropped
        return QDateTime(t.date(), t.time(), QTimeZone::utc());
    };
    const auto serverClock = [&] {
        // A new query for each reading, so that no earlier result is reused.
        Query q(db);
        q.setSql(db.dialect().statement(korva::db::Stmt::ServerClock));
        q.open();
        return wallClock(q.fieldByName(QStringLiteral("Data")).asDateTime());
    };
    // The session's zone: on PostgreSQL one unlike the machine's (+05:45), on SQLite the
    // process's own.
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (s.backend() == Backend::PostgreSQL) {
        // Set through the host's handle, and it applies to the library's queries because they
        // share the session.
        QSqlQuery set(host);
        QVERIFY2(set.exec(QStringLiteral("set time zone 'Asia/Kathmandu'")),
                 qPrintable(set.lastError().text()));
        zone = QTimeZone("Asia/Kathmandu");
        QVERIFY(zone.isValid());
    }

    const QDateTime first = serverClock();
    QVERIFY(first.isValid());
    // When it is 12:00 UTC, the clock in Kathmandu shows 17:45 and the server must answer 17:45,
    // an offset of 0. An answer in UTC would be off by 20700 seconds.
    const qint64 offset = wallClock(QDateTime::currentDateTime().toTimeZone(zone)).secsTo(first);
    // Two seconds of leeway cover the time between the two readings and a clock that reports whole
    // seconds.
    QVERIFY2(qAbs(offset) <= 2, qPrintable(QString::number(offset)));
    // A little over one second, so that the readings differ by at least 1 even if fractions are
    // cut off: 10:00:00.95 reads as 0 and 10:00:02.05 as 2.
    QTest::qSleep(1100);
    const QDateTime second = serverClock();
    QVERIFY2(first.secsTo(second) >= 1,
             qPrintable(first.toString(Qt::ISODate) + u' ' + second.toString(Qt::ISODate)));
    // Ends the transaction before the scratch database is taken down; on PostgreSQL it also undoes
    // the time zone set inside it.
    QVERIFY(host.rollback());
}

#include "tst_database.moc"
