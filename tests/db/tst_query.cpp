// Query on both backends: navigation, typed fields, parameters, errors, and a PostgreSQL
// server that stops under an open query.

#include <TestBackends.h>

#include <db/Connection.h>
#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using korva::db::Backend;
using korva::db::Database;
using korva::db::DbError;
using korva::db::Query;
using korva::db::QueryUsageError;
using korva::test::ScratchDatabase;

namespace {

// The same text runs on both backends: SQLite keeps the dates as text, PostgreSQL as
// date and timestamp values.
void createPeople(ScratchDatabase& s) {
    // The three rows differ on purpose: Ana has no note, Bruno fills every column, and Carla has
    // nothing but an id, a name and a note. Tests rely on those gaps, so a change to a value here
    // shifts expected results in many of them.
    s.exec(QStringLiteral("create table people (id integer primary key, name varchar(60), "
                          "born date, seen timestamp, weight double precision, note varchar(60))"));
    s.exec(QStringLiteral("insert into people values (1, 'Ana', '1990-01-31', "
                          "'2024-03-15 08:30:00', 61.75, null)"));
    // The weight has no fraction and the time has non-zero seconds: typedAccess expects the text
    // "80" and the time 17:05:09, and boundDates finds this row by its exact timestamp.
    s.exec(QStringLiteral("insert into people values (2, 'Bruno', '1985-12-01', "
                          "'2024-03-16 17:05:09', 80, 'b')"));
    s.exec(QStringLiteral("insert into people values (3, 'Carla', null, null, null, 'c')"));
}

// A PostgreSQL server of the test's own (scripts/pg-test-server.sh with a state file of its
// own), so that stopping it disturbs no other test.
class PrivateServer {
public:
    // Starts the server with the state file inside the object's own directory, then takes the
    // address from the output kept in m_out. After a successful start that output is the one of
    // the script's env command, see script(). If the start fails, or the line is not there,
    // m_address stays empty and that is the sign of failure; nothing is thrown.
    PrivateServer() {
        m_env.insert(QStringLiteral("KORVA_PG_STATE_FILE"),
                     m_dir.filePath(QStringLiteral("state")));
        if (script(QStringLiteral("start"))) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("KORVA_TEST_PG_SERVER=(\\S+)")).match(m_out);
            m_address = m.captured(1);
        }
    }
    // The body runs before the members go, so the state file in m_dir still exists when the stop
    // command needs it.
    ~PrivateServer() { stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // "127.0.0.1:port/database"; empty when the server did not start.
    QString address() const { return m_address; }
    // Output of the last script run, errors included. After a failed start it holds what the start
    // printed, which the test shows as its failure message.
    QString log() const { return m_out; }
    // Stops the server; returns once it is down (a fast shutdown: the server ends every
    // session, as when it is stopped for maintenance).
    void stop() {
        // An empty address means there is no server to stop: it did not start, or was stopped
        // before.
        if (!m_address.isEmpty())
            script(QStringLiteral("stop"));
        // Makes a second call do nothing, as happens when a test stops the server itself and the
        // destructor calls stop() again.
        m_address.clear();
    }

private:
    // Runs one command of the server script and waits for it; true when it exits normally with
    // code 0. A successful "start" is followed by "env" in the same process object, so in that
    // case both m_out and the returned result are those of "env".
    bool script(const QString& command) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        // Errors go into the same stream as normal output, so that log() has both, in the order
        // they were written.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {QStringLiteral(KORVA_PG_TEST_SERVER_SCRIPT), command});
        // Three minutes for the command to end; after that it is killed, which makes the result
        // false because the exit is no longer a normal one.
        if (!p.waitForFinished(180000))
            p.kill();
        // After a kill this waits for the process to be really gone before its output and exit
        // status are read. When it had already finished, the call returns at once.
        p.waitForFinished();
        m_out = QString::fromLocal8Bit(p.readAll());
        // Replaces the start output by the env output, where the constructor looks for the
        // address. When the start fails this step is left out, and m_out keeps the messages that
        // tell why.
        if (command == QLatin1String("start") && p.exitCode() == 0) {
            p.start(QStringLiteral("bash"),
                    {QStringLiteral(KORVA_PG_TEST_SERVER_SCRIPT), QStringLiteral("env")});
            p.waitForFinished(60000);
            m_out = QString::fromLocal8Bit(p.readAll());
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Removed with everything in it when the object is destroyed. It is declared before the other
    // members and is ready when the constructor asks it for a path.
    QTemporaryDir m_dir;
    // A copy of the test's own environment, so that bash and the script still find PATH and the
    // rest. The constructor adds the state file to this copy alone; the environment of the test
    // process does not change.
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    QString m_address;
    QString m_out;
};

// What the process writes on its error output (file descriptor 2, where libpq's own
// notices go) from construction to text().
class ErrorOutput {
public:
    // Points descriptor 2 at a temporary file and keeps a duplicate of the old target in m_saved.
    // The flush comes first, so that text already buffered in stderr goes to the old target and is
    // not taken for captured output. Working on the descriptor, not on the stream, also catches
    // libraries that write to it directly.
    ErrorOutput() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        if (m_file.open())
            ::dup2(m_file.handle(), 2);
    }
    // Covers the tests that leave early, on a failed check, without calling text(): the process
    // gets its error output back in any case.
    ~ErrorOutput() { restore(); }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;
    // Ends the capture and returns what was written. The descriptor and the file share one
    // position, which stands at the end after the writes, so the file is rewound before it is
    // read.
    QString text() {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore() {
        // A negative m_saved means that nothing is left to restore. text() and the destructor both
        // come here, and the second call must not touch descriptor 2 again.
        if (m_saved < 0)
            return;
        // Text still buffered belongs to the capture, so it is flushed while descriptor 2 still
        // leads to the file.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // The number just closed may be given to another file, so it must not be used or closed
        // again.
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Qt Test calls the slot named with _data first, then runs the test once for every row it added.
// With addBackendRows the same body is run per backend. A test builds its own scratch database,
// puts a Database on that connection and drives Query objects through it, so tests share no tables
// and can run in any order. dateText and serverStopsUnderAnOpenQuery have no backend column: the
// first uses SQLite alone, the second a PostgreSQL server of its own.
class tst_Query : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Data slots that do nothing but add the backends are defined in place; those that add further
    // columns are defined next to their test.
    void navigation_data() { korva::test::addBackendRows(); }
    void navigation();
    void emptyResult_data() { korva::test::addBackendRows(); }
    void emptyResult();
    void forwardOnly_data() { korva::test::addBackendRows(); }
    void forwardOnly();
    void rowThatFailsIsAnError_data();
    void rowThatFailsIsAnError();
    void typedAccess_data() { korva::test::addBackendRows(); }
    void typedAccess();
    void columnTypes_data();
    void columnTypes();
    void dateText_data();
    void dateText();
    void fieldLookup_data() { korva::test::addBackendRows(); }
    void fieldLookup();
    void unboundParameter_data() { korva::test::addBackendRows(); }
    void unboundParameter();
    void repeatedParameter_data() { korva::test::addBackendRows(); }
    void repeatedParameter();
    void setSqlKeepsValues_data() { korva::test::addBackendRows(); }
    void setSqlKeepsValues();
    void boundDates_data() { korva::test::addBackendRows(); }
    void boundDates();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void nullParameter_data() { korva::test::addBackendRows(); }
    void nullParameter();
    void execSqlRowsAffected_data() { korva::test::addBackendRows(); }
    void execSqlRowsAffected();
    void failingStatement_data() { korva::test::addBackendRows(); }
    void failingStatement();
    void openWithoutRows_data() { korva::test::addBackendRows(); }
    void openWithoutRows();
    void interleavedQueries_data() { korva::test::addBackendRows(); }
    void interleavedQueries();
    void commentWithColon_data() { korva::test::addBackendRows(); }
    void commentWithColon();
    void orderedConcat_data();
    void orderedConcat();
    void serverStopsUnderAnOpenQuery_data();
    void serverStopsUnderAnOpenQuery();
};

void tst_Query::initTestCase() {
    // Off UTC, so that a date-time shifted by the local offset on its way to or from the
    // server shows. The plant's own zone.
    qputenv("TZ", "America/Sao_Paulo");
    // Confirms that the zone took effect: noon in March 2024 must be three hours behind UTC,
    // -10800 seconds. With a zone equal to UTC the date-time tests could pass even if values were
    // shifted.
    QCOMPARE(QDateTime(QDate(2024, 3, 15), QTime(12, 0)).offsetFromUtc(), -3 * 3600);
}

// Walks a scrollable result, the default: open() already stands on the first row, next() moves on,
// and first() may go back after the end has been reached.
void tst_Query::navigation() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("nav"));
    // The Database works on the connection the scratch database already holds, so the queries see
    // the tables made through s. As s is declared first it is destroyed last, after the query and
    // the Database.
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("select id, name from people order by id"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QVERIFY(q.active());
    QVERIFY(!q.isEmpty());
    // The count is known before a single row has been passed: reading to the end is not needed to
    // get 3.
    QCOMPARE(q.recordCount(), 3);
    QVERIFY(!q.eof());
    QCOMPARE(q.field(0).asInteger(), 1);
    QCOMPARE(q.fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Ana"));

    QStringList seen;
    while (!q.eof()) {
        seen << q.fieldByName(QStringLiteral("name")).asString();
        q.next();
    }
    QCOMPARE(seen, (QStringList{"Ana", "Bruno", "Carla"}));
    // Past the end the last row stays current, and stays so.
    QVERIFY(q.eof());
    QCOMPARE(q.field(0).asInteger(), 3);
    QCOMPARE(q.field(1).asString(), QStringLiteral("Carla"));
    // Another next() at the end is accepted and changes nothing, whereas the same call on a closed
    // query, at the end of this test, throws.
    q.next();
    QVERIFY(q.eof());
    QCOMPARE(q.field(0).asInteger(), 3);

    q.first();
    QVERIFY(!q.eof());
    QCOMPARE(q.field(0).asInteger(), 1);

    q.close();
    QVERIFY(!q.active());
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.next());
}

// A result without rows is still an open result: the query is active and its columns are known,
// but it is at the end from the start.
void tst_Query::emptyResult() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("empty"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("select id, name from people where id < 0"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QVERIFY(q.active());
    QVERIFY(q.eof());
    QVERIFY(q.isEmpty());
    QCOMPARE(q.recordCount(), 0);
    QCOMPARE(q.fieldCount(), 2);
    // With no current row a field can still be asked for. It reads as null, and so gives 0 and an
    // empty string instead of throwing.
    QVERIFY(q.field(0).isNull());
    QCOMPARE(q.field(0).asInteger(), 0);
    QCOMPARE(q.fieldByName(QStringLiteral("name")).asString(), QString());
}

// A forward-only query reads each row once: first() where it stands on its first row keeps
// it, and once past it is an error, never a silent end; so is losing the rest of the rows.
void tst_Query::forwardOnly() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("forward"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setForwardOnly(true);
    q.setSql(QStringLiteral("select id, name from people order by id"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    // open() has already placed the query on row 1, so this first() has nothing to go back over.
    // The full list checked below shows that no row was lost by it.
    QVERIFY_THROWS_NO_EXCEPTION(q.first());
    QVERIFY(!q.eof());
    QStringList seen;
    for (; !q.eof(); q.next())
        seen << q.field(1).asString();
    QCOMPARE(seen, (QStringList{"Ana", "Bruno", "Carla"}));
    // The loop has gone past the first row, and a forward-only result cannot be read again;
    // opening the query anew is the way back, as is done next.
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.first());

    // Another statement on the session while the rows are read: SQLite goes on; PostgreSQL
    // drops the rest of a forward-only result, which is an error, never a short result.
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    // A second query on the same Database, hence on the same session, opened while q stands on its
    // first row with two more to come.
    Query other(db);
    other.setSql(QStringLiteral("select count(*) from people"));
    QVERIFY_THROWS_NO_EXCEPTION(other.open());
    if (backend == Backend::PostgreSQL) {
        QVERIFY_THROWS_EXCEPTION(DbError, q.next());
    } else {
        // Starts at 1 because open() already stands on the first row. The two calls of next() that
        // find a row bring it to 3; the one after them reaches the end.
        int rows = 1;
        for (q.next(); !q.eof(); q.next())
            ++rows;
        QCOMPARE(rows, 3);
    }
}

// Scrollable and forward-only reading meet the error at different moments, so both are run on each
// backend.
void tst_Query::rowThatFailsIsAnError_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<bool>("forwardOnly");
    for (const Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("scrollable")) << false;
        korva::test::newBackendRow(b, QStringLiteral("forward-only")) << true;
    }
}

// A value the database fails to compute in the third row stops the reading with the
// database's error, wherever it comes (on opening, or on reaching that row): the rows
// before it never pass for the whole result.
void tst_Query::rowThatFailsIsAnError() {
    QFETCH(bool, forwardOnly);
    KORVA_SCRATCH_DATABASE(s);
    // On SQLite abs() of the smallest integer overflows; on PostgreSQL a division by zero,
    // in a statement the server streams row by row (no sort before the first row).
    const bool pg = backend == Backend::PostgreSQL;
    // On PostgreSQL the rows come from generate_series, so no table is needed there.
    if (!pg) {
        QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("create table nums (n bigint)")));
        QVERIFY_THROWS_NO_EXCEPTION(s.exec(
            QStringLiteral("insert into nums values (1), (2), (-9223372036854775808), (4)")));
    }
    Database db(QStringLiteral("failingrow"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setForwardOnly(forwardOnly);
    // On PostgreSQL n = 1 gives 1 / 2 = 0 and n = 2 gives 1 / 1 = 1, then n = 3 divides by zero.
    // On SQLite abs() works for 1 and 2, but for the third value it would be 9223372036854775808,
    // one more than a 64-bit integer holds. Ordering by rowid keeps the order of insertion, so the
    // bad value stays third, with a good one after it.
    q.setSql(pg ? QStringLiteral("select 1 / (3 - n) from generate_series(1, 4) n")
                : QStringLiteral("select abs(n) from nums order by rowid"));
    int rows = 0;
    try {
        // open() is inside the try as well, since a result read whole may fail there, with rows
        // still 0.
        for (q.open(); !q.eof(); q.next())
            ++rows;
        // Reached if the loop ends with no error, which is the very thing the test guards against:
        // a cut result that looks complete.
        QFAIL(qPrintable(QStringLiteral("the result ended after %1 rows").arg(rows)));
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(pg ? QStringLiteral("division by zero")
                                         : QStringLiteral("overflow")),
                 qPrintable(e.message()));
    }
    // Two good rows come before the bad one, so the count is 0, 1 or 2 depending on how far
    // reading got; 3 would mean that the failing row was delivered.
    QVERIFY(rows <= 2);
}

// Reads one column through several accessors to fix the conversions. Values that convert do so the
// same on both backends, text that is no number or date throws, and null gives a neutral value.
void tst_Query::typedAccess() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("typed"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("select id, name, born, seen, weight, note from people order by id"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());

    QCOMPARE(q.fieldByName(QStringLiteral("id")).asString(), QStringLiteral("1"));
    QCOMPARE(q.fieldByName(QStringLiteral("id")).asFloat(), 1.0);
    QCOMPARE(q.fieldByName(QStringLiteral("weight")).asFloat(), 61.75);
    QCOMPARE(q.fieldByName(QStringLiteral("weight")).asString(), QStringLiteral("61.75"));
    // Rounded to the nearest integer, not cut: 61.75 gives 62.
    QCOMPARE(q.fieldByName(QStringLiteral("weight")).asInteger(), 62);
    QCOMPARE(q.fieldByName(QStringLiteral("born")).asDate(), QDate(1990, 1, 31));
    // A date read as a date-time is midnight of that day in local time; two lines down, a
    // date-time read as a date loses its time of day.
    QCOMPARE(q.fieldByName(QStringLiteral("born")).asDateTime(),
             QDateTime(QDate(1990, 1, 31), QTime(0, 0)));
    QCOMPARE(q.fieldByName(QStringLiteral("seen")).asDateTime(),
             QDateTime(QDate(2024, 3, 15), QTime(8, 30)));
    QCOMPARE(q.fieldByName(QStringLiteral("seen")).asDate(), QDate(2024, 3, 15));
    // Text that cannot be converted is an error, so that "Ana" does not pass for 0 or for an empty
    // date.
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.fieldByName(QStringLiteral("name")).asFloat());
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.fieldByName(QStringLiteral("name")).asDateTime());

    // Null differs from text that fails to convert: no accessor throws. Numbers give 0, text is
    // empty, and dates are invalid objects, so a caller that must tell null from 0 has to ask
    // isNull().
    const auto note = q.fieldByName(QStringLiteral("note"));
    QVERIFY(note.isNull());
    QCOMPARE(note.asString(), QString());
    QCOMPARE(note.asInteger(), 0);
    QCOMPARE(note.asFloat(), 0.0);
    QVERIFY(!note.asDateTime().isValid());
    QVERIFY(!note.asDate().isValid());

    q.next();
    // A whole number in a double precision column is written without a decimal part.
    QCOMPARE(q.fieldByName(QStringLiteral("weight")).asString(), QStringLiteral("80"));
    QCOMPARE(q.fieldByName(QStringLiteral("seen")).asDateTime(),
             QDateTime(QDate(2024, 3, 16), QTime(17, 5, 9)));
    q.next();
    QVERIFY(q.fieldByName(QStringLiteral("born")).isNull());
    QVERIFY(!q.fieldByName(QStringLiteral("born")).asDate().isValid());
    QCOMPARE(q.fieldByName(QStringLiteral("weight")).asFloat(), 0.0);
}

// Each column typed by what the statement declares, then by its values, the same on both
// backends: SQLite keeps dates as text, yet a column declared date or timestamp, and an
// expression whose value is a date, come as dates; a text column holding a date's text
// stays text. The same read whole and read in batches.
void tst_Query::columnTypes_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    // One case of the table below. The expression goes into the select list as it stands; type is
    // a QMetaType id and is compared with both the column's and, for dates, the value's type.
    struct Row {
        const char* tag;
        const char* expression;
        int type;
        QVariant value;
    };
    const Row rows[] = {
        {"a date column is a date", "born", QMetaType::QDate, QDate(1990, 1, 31)},
        {"a timestamp column is a date and time", "seen", QMetaType::QDateTime,
         QDateTime(QDate(2024, 3, 15), QTime(8, 30))},
        {"the latest of a date column is a date", "max(born)", QMetaType::QDate,
         QDate(1990, 1, 31)},
        {"a date from a subquery is a date", "(select born from typed)", QMetaType::QDate,
         QDate(1990, 1, 31)},
        {"a text column holding a date's text is text", "code", QMetaType::QString,
         QStringLiteral("2024-01-01")},
        {"an integer column is an integer", "id", QMetaType::Int, 1},
        {"a double column is a double", "weight", QMetaType::Double, 61.75},
    };
    // Every case is run twice per backend, with batch 0 for the whole result and 2 for reading in
    // batches. The seven cases thus give 14 rows for a backend, told apart by the end of their
    // tag.
    for (Backend b : korva::test::allBackends())
        for (const Row& r : rows)
            for (int batch : {0, 2})
                korva::test::newBackendRow(
                    b, QString::fromLatin1(r.tag) +
                           (batch ? QStringLiteral(", read in batches") : QString()))
                    << QString::fromLatin1(r.expression) << batch << r.type << r.value;
}

void tst_Query::columnTypes() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, expression);
    QFETCH(int, batch);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QVERIFY_THROWS_NO_EXCEPTION(
        s.exec(QStringLiteral("create table typed (id integer, born date, seen timestamp, "
                              "weight double precision, code varchar(10))")));
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral(
        "insert into typed values (1, '1990-01-31', '2024-03-15 08:30:00', 61.75, '2024-01-01')")));
    Database db(QStringLiteral("columntypes"));
    db.adoptHandle(s.db());
    Query q(db);
    // Set before open(), where the way of reading is decided. The table has a single row, so a
    // batch of 2 is not even filled and the type must be found from that one row.
    q.setFetchBatch(batch);
    // The expression is part of the statement's text, since a bound parameter could stand for a
    // value but not for a column. The alias gives all cases the same column name.
    q.setSql(QStringLiteral("select %1 as v from typed").arg(expression));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    const auto field = q.field(0);
    QCOMPARE(field.dataType().id(), type);
    QCOMPARE(field.value(), value);
    // dataType() speaks for the column; this checks that the value handed out is itself a date or
    // date-time, not text next to a column that is merely labelled as one.
    if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        QCOMPARE(field.value().typeId(), type);
}

// Dates that SQLite hands over as text: each form a driver writes, and text that only
// looks like one.
void tst_Query::dateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: asDate and asDateTime throw
    // The day is 16, above 12, so a day and month read the wrong way round cannot give a valid
    // date by accident.
    const QDate d(2026, 12, 16);
    QTest::newRow("date") << "2026-12-16" << QDateTime(d, QTime(0, 0));
    QTest::newRow("date with blanks around") << " 2026-12-16 " << QDateTime(d, QTime(0, 0));
    QTest::newRow("minutes") << "2026-12-16 07:45" << QDateTime(d, QTime(7, 45));
    QTest::newRow("seconds") << "2026-12-16 07:45:09" << QDateTime(d, QTime(7, 45, 9));
    QTest::newRow("seconds after T") << "2026-12-16T07:45:09" << QDateTime(d, QTime(7, 45, 9));
    QTest::newRow("milliseconds") << "2026-12-16 23:59:59.123"
                                  << QDateTime(d, QTime(23, 59, 59, 123));
    QTest::newRow("milliseconds after T")
        << "2026-12-16T00:00:00.007" << QDateTime(d, QTime(0, 0, 0, 7));
    QTest::newRow("leap day") << "2024-02-29" << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
    // 2026 is not a leap year. This case and the next two have the right shape but name a day,
    // month or hour that does not exist; they must be refused, not carried over into the next day,
    // month or year.
    QTest::newRow("no leap day") << "2026-02-29" << QDateTime();
    QTest::newRow("month 13") << "2026-13-01" << QDateTime();
    QTest::newRow("hour 24") << "2026-12-16 24:00:00" << QDateTime();
    QTest::newRow("one-digit day") << "2026-12-6" << QDateTime();
    QTest::newRow("day first") << "16/12/2026" << QDateTime();
    // Minutes without seconds are accepted after a blank, as in the "minutes" case, but not after
    // T.
    QTest::newRow("minutes after T") << "2026-12-16T07:45" << QDateTime();
    QTest::newRow("trailing text") << "2026-12-16x" << QDateTime();
    QTest::newRow("letters for digits") << "2026-1a-16" << QDateTime();
    // A fraction must have three digits. Read as a plain number, .12 would be 12 milliseconds
    // instead of 120, so it is refused.
    QTest::newRow("two-digit milliseconds") << "2026-12-16 07:45:09.12" << QDateTime();
}

void tst_Query::dateText() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // The cases are about dates held as text, which is how SQLite has them, so no backend column
    // is used and the test is skipped where SQLite cannot be used.
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::SQLite);
    ScratchDatabase s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    Database db(QStringLiteral("datetext"));
    db.adoptHandle(s.db());
    Query q(db);
    // Selecting the parameter itself returns the given text unchanged, with no table and no
    // declared column type to steer its reading.
    q.setSql(QStringLiteral("select :T as v"));
    q.paramByName(QStringLiteral("T")).setAsString(text);
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    const auto field = q.field(0);
    // An invalid expected value stands for "must throw". Opening the query is still fine: the
    // error comes from the accessor, when a date is asked for. The return skips the comparisons,
    // which would throw too.
    if (!expected.isValid()) {
        QVERIFY_THROWS_EXCEPTION(QueryUsageError, field.asDate());
        QVERIFY_THROWS_EXCEPTION(QueryUsageError, field.asDateTime());
        return;
    }
    QCOMPARE(field.asDateTime(), expected);
    QCOMPARE(field.asDate(), expected.date());
}

void tst_Query::fieldLookup() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("fields"));
    db.adoptHandle(s.db());

    // PostgreSQL folds the unquoted alias to lower case; the quoted one keeps its case.
    Query q(db);
    q.setSql(QStringLiteral("select id as Codigo, name as \"NomeCompleto\" from people "
                            "where id = :id"));
    // The statement says :id and the lookup says ID: parameter names are matched without regard to
    // case, as field names are below.
    q.paramByName(QStringLiteral("ID")).setAsInteger(2);
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.fieldCount(), 2);
    for (const char* name : {"codigo", "CODIGO", "Codigo"})
        QCOMPARE(q.fieldByName(QLatin1String(name)).asInteger(), 2);
    for (const char* name : {"nomecompleto", "NOMECOMPLETO", "NomeCompleto"})
        QCOMPARE(q.fieldByName(QLatin1String(name)).asString(), QStringLiteral("Bruno"));
    // Lowered before comparing, so the check does not depend on the case in which the backend
    // reports the name.
    QCOMPARE(q.field(1).name().toLower(), QStringLiteral("nomecompleto"));
    QCOMPARE(q.field(1).asString(), QStringLiteral("Bruno"));

    // "nome" is the beginning of NomeCompleto, so this also shows that part of a name does not
    // match. findField answers with an empty optional where fieldByName throws.
    QVERIFY(!q.findField(QStringLiteral("nome")).has_value());
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.fieldByName(QStringLiteral("nome")));
    // With two fields the valid indexes are 0 and 1; one past the end and a negative one both
    // throw.
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.field(2));
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.field(-1));
    // The same pair exists for parameters: findParam gives a null pointer for an unknown name, and
    // paramByName throws an error that mentions the name.
    QCOMPARE(q.findParam(QStringLiteral("empresa")), nullptr);
    try {
        q.paramByName(QStringLiteral("empresa"));
        QFAIL("an unknown parameter was accepted");
    } catch (const QueryUsageError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("empresa")), qPrintable(e.message()));
    }
}

void tst_Query::unboundParameter() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("unbound"));
    db.adoptHandle(s.db());
    QStringList sent;
    // Collects the text of the statements as they are sent. It is set before open(), so an empty
    // list afterwards proves that the missing value was noticed on the client side.
    db.statementObserver = [&](const QString& sql) { sent << sql; };

    Query q(db);
    q.setSql(QStringLiteral("select id from people where id = :id and name = :nome"));
    q.paramByName(QStringLiteral("id")).setAsInteger(1);
    try {
        q.open();
        QFAIL("a statement with an unbound parameter ran");
    } catch (const QueryUsageError& e) {
        // The message must name the parameter that has no value and leave out the one that has, so
        // that it points to the real omission.
        QVERIFY2(e.message().contains(QStringLiteral("'nome'")), qPrintable(e.message()));
        QVERIFY(!e.message().contains(QStringLiteral("'id'")));
    }
    QVERIFY(!q.active());
    QVERIFY2(sent.isEmpty(), "the statement reached the server");

    // Null is a value: once cleared the parameter counts as given.
    q.paramByName(QStringLiteral("nome")).clear();
    // This time the statement runs. Comparing name with null is not true for any row, hence an
    // empty result and not an error.
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QVERIFY(q.isEmpty());
}

void tst_Query::repeatedParameter() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("repeated"));
    db.adoptHandle(s.db());

    Query q(db);
    // Four uses in three spellings, in the select list and in the condition, make up one
    // parameter. With "Bruno" row 2 matches through its name; no note has that text.
    q.setSql(QStringLiteral("select id, :Nome as a, upper(:NOME) as b from people\n"
                            "where name = :nome or note = :nome order by id"));
    QCOMPARE(q.paramCount(), 1);
    q.param(0).setAsString(QStringLiteral("Bruno"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldByName(QStringLiteral("id")).asInteger(), 2);
    QCOMPARE(q.fieldByName(QStringLiteral("a")).asString(), QStringLiteral("Bruno"));
    QCOMPARE(q.fieldByName(QStringLiteral("b")).asString(), QStringLiteral("BRUNO"));

    // The same parameter reaches the note comparison too.
    q.paramByName(QStringLiteral("nome")).setAsString(QStringLiteral("c"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    // No one is called "c", so row 3 can be found through its note alone. Opening again without
    // close() reads with the new value.
    QCOMPARE(q.fieldByName(QStringLiteral("id")).asInteger(), 3);
    QCOMPARE(q.fieldByName(QStringLiteral("a")).asString(), QStringLiteral("c"));
}

void tst_Query::setSqlKeepsValues() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("keep"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("select name from people where id = :id"));
    q.paramByName(QStringLiteral("id")).setAsInteger(3);
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    // An open query is counted by its Database; the count falling back to 0 below shows that the
    // change of text really released it.
    QCOMPARE(db.openDatasetCount(), 1);

    // Adds a line to the statement, which closes the query and looks for parameters again. The
    // value of id survives because it is kept by name, while note is new and starts without a
    // value; opening before it is set would throw, as in unboundParameter.
    q.addLine(QStringLiteral("and note = :note"));
    QVERIFY2(!q.active(), "changing the statement must close the query");
    QCOMPARE(db.openDatasetCount(), 0);
    QCOMPARE(q.paramCount(), 2);
    QVERIFY(q.paramByName(QStringLiteral("ID")).isBound());
    QVERIFY(!q.paramByName(QStringLiteral("note")).isBound());
    q.paramByName(QStringLiteral("note")).setAsString(QStringLiteral("c"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asString(), QStringLiteral("Carla"));
}

void tst_Query::boundDates() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("dates"));
    db.adoptHandle(s.db());

    Query q(db);
    // On SQLite the column holds text, so the bound date must be written in exactly the stored
    // form, 1990-01-31, or the equality finds nothing.
    q.setSql(QStringLiteral("select id from people where born = :d"));
    q.paramByName(QStringLiteral("d")).setAsDate(QDate(1990, 1, 31));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.field(0).asInteger(), 1);

    // The limit is one day after Bruno's date, 1985-12-01, so he falls out and Ana stays; Carla's
    // null date compares as neither greater nor smaller. A date shifted by one day would let Bruno
    // in.
    q.setSql(QStringLiteral("select id from people where born > :d order by id"));
    q.paramByName(QStringLiteral("d")).setAsDate(QDate(1985, 12, 2));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.field(0).asInteger(), 1);

    // Equality to the second: a shift by the local offset of three hours, or another way of
    // writing the value on SQLite, would find no row.
    q.setSql(QStringLiteral("select id from people where seen = :t"));
    q.paramByName(QStringLiteral("t"))
        .setAsDateTime(QDateTime(QDate(2024, 3, 16), QTime(17, 5, 9)));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.field(0).asInteger(), 2);

    // Written through a parameter, read back the same.
    Query ins(db);
    ins.setSql(QStringLiteral("insert into people (id, born, seen) values (9, :d, :t)"));
    ins.paramByName(QStringLiteral("d")).setAsDate(QDate(2001, 2, 3));
    ins.paramByName(QStringLiteral("t"))
        .setAsDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    QVERIFY_THROWS_NO_EXCEPTION(ins.execSql());
    q.setSql(QStringLiteral("select born, seen from people where id = 9"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asDate(), QDate(2001, 2, 3));
    QCOMPARE(q.field(1).asDateTime(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
}

void tst_Query::valueRoundTrip_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<QString>("value");
    // Texts that would alter the statement if they were pasted into it: a quote ends a literal,
    // two dashes start a comment, and ":nome ? $1" looks like three styles of placeholder. The
    // accented one shows a wrong encoding on the way out or back.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("quotes"), QStringLiteral("it's a \"test\" ''")},
        {QStringLiteral("sql text"), QStringLiteral("x' or '1'='1; -- drop")},
        {QStringLiteral("equals"), QStringLiteral("NAME=value=more")},
        {QStringLiteral("accents"), QStringLiteral("São João, açaí, ÑANDÚ")},
        {QStringLiteral("parameter-like"), QStringLiteral(":nome ? $1 /* */")},
    };
    for (Backend b : korva::test::allBackends())
        for (const auto& [tag, value] : values)
            korva::test::newBackendRow(b, tag) << value;
}

void tst_Query::valueRoundTrip() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, value);
    QVERIFY_THROWS_NO_EXCEPTION(
        s.exec(QStringLiteral("create table texts (id integer, t varchar(200))")));
    Database db(QStringLiteral("texts"));
    db.adoptHandle(s.db());

    Query ins(db);
    ins.setSql(QStringLiteral("insert into texts (id, t) values (1, :t)"));
    ins.paramByName(QStringLiteral("t")).setAsString(value);
    QVERIFY_THROWS_NO_EXCEPTION(ins.execSql());

    Query q(db);
    // The value goes through a parameter twice, once to be stored and once to be searched for.
    // Finding the row shows that the database compares both as equal; reading it back shows that
    // the text returns unchanged.
    q.setSql(QStringLiteral("select id, t from texts where t = :t"));
    q.paramByName(QStringLiteral("t")).setAsString(value);
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldByName(QStringLiteral("t")).asString(), value);
}

void tst_Query::nullParameter() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("nulls"));
    db.adoptHandle(s.db());

    Query ins(db);
    ins.setSql(QStringLiteral("insert into people (id, name) values (:id, :name)"));
    ins.paramByName(QStringLiteral("id")).setAsInteger(7);
    // Gives the parameter the value null, which is not the same as leaving it without one: the
    // insert would then be refused.
    ins.paramByName(QStringLiteral("name")).clear();
    QVERIFY(ins.paramByName(QStringLiteral("name")).isNull());
    QVERIFY_THROWS_NO_EXCEPTION(ins.execSql());

    Query q(db);
    // "is null" does not match an empty string, so a null sent as '' would count 0.
    q.setSql(QStringLiteral("select count(*) from people where id = 7 and name is null"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asInteger(), 1);
}

void tst_Query::execSqlRowsAffected() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("exec"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("update people set note = :note where id >= :from"));
    q.paramByName(QStringLiteral("note")).setAsString(QStringLiteral("z"));
    q.paramByName(QStringLiteral("from")).setAsInteger(2);
    QVERIFY_THROWS_NO_EXCEPTION(q.execSql());
    // Rows 2 and 3 satisfy id >= 2, so two are changed. execSql leaves no result open: the query
    // stays inactive and is not counted as an open dataset.
    QCOMPARE(q.rowsAffected(), 2);
    QVERIFY(!q.active());
    QCOMPARE(db.openDatasetCount(), 0);

    // A condition that matches nothing is a success with 0 rows, not an error.
    q.setSql(QStringLiteral("delete from people where id = 99"));
    QVERIFY_THROWS_NO_EXCEPTION(q.execSql());
    QCOMPARE(q.rowsAffected(), 0);

    // Counts the changed rows with a second query, so that the number reported by rowsAffected is
    // checked against the table itself.
    Query check(db);
    check.setSql(QStringLiteral("select count(*) from people where note = 'z'"));
    QVERIFY_THROWS_NO_EXCEPTION(check.open());
    QCOMPARE(check.field(0).asInteger(), 2);
}

void tst_Query::failingStatement() {
    KORVA_SCRATCH_DATABASE(s);
    Database db(QStringLiteral("failing"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("select x from no_such_table where y = :y"));
    q.paramByName(QStringLiteral("y")).setAsString(QStringLiteral("secret-value"));
    try {
        q.open();
        QFAIL("a failing statement did not throw");
    } catch (const DbError& e) {
        // The error must carry the database's own words, its native code and the statement. 42P01
        // is PostgreSQL's code for an undefined table.
        QVERIFY2(e.message().contains(QStringLiteral("no_such_table")), qPrintable(e.message()));
        QVERIFY2(!e.nativeCode().isEmpty(), "no native error code");
        if (backend == Backend::PostgreSQL)
            QCOMPARE(e.nativeCode(), QStringLiteral("42P01"));
        // The statement is reported with a placeholder where the parameter stood, and the value
        // given to it must not turn up in the error's text, which may end up in logs.
        QCOMPARE(e.statement(), QStringLiteral("select x from no_such_table where y = ?"));
        QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("secret-value")));
    }
    // A failed open() leaves nothing behind: the query is inactive and the Database does not count
    // it.
    QVERIFY(!q.active());
    QCOMPARE(db.openDatasetCount(), 0);

    // Without parameters, and through execSql.
    q.setSql(QStringLiteral("insert into no_such_table values (1)"));
    QVERIFY_THROWS_EXCEPTION(DbError, q.execSql());

    // On PostgreSQL a failed statement aborts the transaction; outside one the session
    // goes on.
    q.setSql(QStringLiteral("select 1 as one"));
    // The same query object is used again after two failures, which shows that neither it nor the
    // session was left unusable.
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asInteger(), 1);
}

void tst_Query::openWithoutRows() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("norows"));
    db.adoptHandle(s.db());

    Query q(db);
    q.setSql(QStringLiteral("update people set note = 'n' where id = 1"));
    // open() is for statements that return rows. An update has no result set, so this is reported
    // as a misuse of Query and not as a database error; execSql is the call for it.
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.open());
    QVERIFY(!q.active());
    QCOMPARE(db.openDatasetCount(), 0);
}

void tst_Query::interleavedQueries() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("create table nums (n integer)")));
    // The recursive part counts from 1 and stops adding at 500, which fills the table with 1 to
    // 500 using the same text on both backends.
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral(
        "with recursive seq(n) as (select 1 union all select n + 1 from seq where n < 500) "
        "insert into nums select n from seq")));
    Database db(QStringLiteral("interleaved"));
    db.adoptHandle(s.db());

    // Two readers on the one shared session, each running while the other is mid-way,
    // plus statements in between, as the library's routines do.
    Query a(db);
    Query b(db);
    Query other(db);
    a.setSql(QStringLiteral("select n from nums order by n"));
    b.setSql(QStringLiteral("select n from nums where n > :from order by n desc"));
    // With 0 as the limit b also reads all 500 rows, but from 500 down, so the two queries stand
    // on different values nearly all the time and mixed-up results would show in the sums.
    b.paramByName(QStringLiteral("from")).setAsInteger(0);
    other.setSql(QStringLiteral("select count(*) from nums"));
    QVERIFY_THROWS_NO_EXCEPTION(a.open());
    QVERIFY_THROWS_NO_EXCEPTION(b.open());

    qint64 sumA = 0;
    qint64 sumB = 0;
    int rowsA = 0;
    int rowsB = 0;
    while (!a.eof() || !b.eof()) {
        if (!a.eof()) {
            sumA += a.field(0).asInteger();
            ++rowsA;
            a.next();
        }
        if (!b.eof()) {
            sumB += b.field(0).asInteger();
            ++rowsB;
            b.next();
        }
        // Both queries advance one row per turn, so this is true after turns 100, 200, 300, 400
        // and 500. Each time other is opened again without a close(), on the session a and b are
        // reading from.
        if (rowsA % 100 == 0)
            QVERIFY_THROWS_NO_EXCEPTION(other.open());
    }
    QCOMPARE(rowsA, 500);
    QCOMPARE(rowsB, 500);
    // 1 + 2 + ... + 500 = 125250. Together with the row count this reveals a row that was skipped,
    // repeated or taken from the other query.
    QCOMPARE(sumA, qint64(500 * 501 / 2));
    QCOMPARE(sumB, qint64(500 * 501 / 2));
}

void tst_Query::commentWithColon() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createPeople(s));
    Database db(QStringLiteral("comments"));
    db.adoptHandle(s.db());

    Query q(db);
    // Colons stand in a line comment, in a block comment and inside a literal, and none of them
    // may start a parameter; :caller even looks like one. The lines must stay separate lines:
    // joined with blanks, the -- comment would swallow the rest of the statement.
    q.setSql(QStringList{
        QStringLiteral("select name -- the name: as registered"),
        QStringLiteral("from people"),
        QStringLiteral("/* Clausula WHERE: filled in by :caller */"),
        QStringLiteral("where id = :id and name <> 'x:y'"),
    });
    QCOMPARE(q.paramCount(), 1);
    q.paramByName(QStringLiteral("id")).setAsInteger(3);
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    QCOMPARE(q.field(0).asString(), QStringLiteral("Carla"));
}

// SQLite before 3.44 has no ordered group_concat; the report statements join each lot's
// guides and pens with the library's korva_ordered_concat. Its order must be ORDER BY's,
// whatever order the rows come in: each group gets the values in the given order and the
// reverse one, and both must read as expected and as a window ordered by the value.
void tst_Query::orderedConcat_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("values"); // SQL literals, in insertion order
    QTest::addColumn<QString>("expected");   // null when the group has no value
    // The std::ref keeps the reference to the new row. A lambda with a deduced return type would
    // otherwise return it by value, and the values would not go into the row Qt Test holds.
    const auto row = [](const char* tag) {
        return std::ref(korva::test::newBackendRow(Backend::SQLite, QLatin1String(tag)));
    };
    // Compared as text these would come out as 10, 100, 2, 9.
    row("integers by value") << QStringList{"10", "9", "100", "2"}
                             << QStringLiteral("2, 9, 10, 100");
    // By bytes, digits come before capitals, capitals before small letters, and á, whose UTF-8
    // form starts above the ASCII range, comes last. '10' goes before '2' because 1 is less than
    // 2.
    row("text byte by byte") << QStringList{"'9'", "'10'", "'b'", "'á'", "'B'", "'2'"}
                             << QStringLiteral("10, 2, 9, B, b, á");
    // SQLite sorts numbers before text whatever their value, so the text '1' follows the number 3.
    // Integers and reals are compared together, which puts 2.5 between 2 and 3.
    row("numbers before text") << QStringList{"'x'", "2.5", "-1.0", "3", "2", "'1'"}
                               << QStringLiteral("-1.0, 2, 2.5, 3, 1, x");
    // 9007199254740993 is 2 to the 53rd plus 1, which a double cannot hold. Compared as doubles it
    // would equal 9007199254740992.0 and the order of the two would depend on the order of
    // arrival.
    row("large integer against real")
        << QStringList{"9007199254740993", "9007199254740992.0", "9007199254740991"}
        << QStringLiteral("9007199254740991, 9.00719925474099e+15, 9007199254740993");
    // Nulls leave no empty place or extra separator. As text SP-10 comes before SP-2.
    row("nulls left out") << QStringList{"null", "'SP-2'", "null", "'SP-10'"}
                          << QStringLiteral("SP-10, SP-2");
    // A null QString, not an empty one: the test compares isNull() as well as the text.
    row("only nulls") << QStringList{"null", "null"} << QString();
}

void tst_Query::orderedConcat() {
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    KORVA_SCRATCH_DATABASE(s);
    // No declared type: each value keeps its own.
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("create table t (g integer, v)")));
    // Group 1 gets the values as listed and group 2 from the last to the first. With four values,
    // the first turn inserts value 0 into group 1 and value 3 into group 2.
    for (qsizetype i = 0; i < values.size(); ++i) {
        QVERIFY_THROWS_NO_EXCEPTION(
            s.exec(QStringLiteral("insert into t values (1, %1)").arg(values.at(i))));
        QVERIFY_THROWS_NO_EXCEPTION(s.exec(
            QStringLiteral("insert into t values (2, %1)").arg(values.at(values.size() - 1 - i))));
    }
    Database db(QStringLiteral("ordered"));
    db.adoptHandle(s.db());

    Query q(db);
    // The third column is the reference: SQLite's own group_concat over a window ordered by the
    // value. The frame covers the whole group, so every row of the subquery has the complete text
    // and limit 1 may take any of them. With nulls alone the subquery has no row and gives null.
    q.setSql(QStringLiteral(
        "select g, korva_ordered_concat(v, ', '), "
        "(select group_concat(w.v, ', ') over (order by w.v rows between unbounded preceding "
        "and unbounded following) from t w where w.g = t.g and w.v is not null limit 1) "
        "from t group by g order by g"));
    QVERIFY_THROWS_NO_EXCEPTION(q.open());
    for (int group = 1; group <= 2; ++group) {
        QVERIFY(!q.eof());
        QCOMPARE(q.field(0).asInteger(), group);
        // Checked apart from the text, because a null field and an empty one both read as an empty
        // string.
        QCOMPARE(q.field(1).isNull(), expected.isNull());
        QCOMPARE(q.field(1).asString(), expected);
        QCOMPARE(q.field(1).asString(), q.field(2).asString());
        q.next();
    }
    QVERIFY(q.eof());
}

void tst_Query::serverStopsUnderAnOpenQuery_data() {
    QTest::addColumn<int>("batch");               // rows per batch; 0: the whole result at once
    QTest::addColumn<bool>("stopBetweenBatches"); // else after the last row, before close()
    // The table has five rows. Batches of 2 leave rows to come when the server stops; a batch of
    // 10 takes all five at once, and 0 reads the result whole, with no cursor.
    QTest::newRow("between two batches of a cursor") << 2 << true;
    QTest::newRow("after the last row of a cursor") << 10 << false;
    QTest::newRow("after the last row of a whole result") << 0 << false;
}

// The server stopping under an open query is an error, whether rows were still to come or
// all had arrived: never a short result, never a silent close. And Qt's driver says nothing
// about it on the error output.
void tst_Query::serverStopsUnderAnOpenQuery() {
    QFETCH(int, batch);
    QFETCH(bool, stopBetweenBatches);
    // The variable serves here as a sign that PostgreSQL tests are wanted; its value is not used,
    // as the test starts a server of its own.
    if (qEnvironmentVariableIsEmpty("KORVA_TEST_PG_SERVER"))
        QSKIP("KORVA_TEST_PG_SERVER is not set (scripts/pg-test-server.sh env)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        QSKIP("Qt's PostgreSQL driver is not installed");
    // The pattern matches any warning that has text, so one message from Qt while the lost
    // connection is taken down fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    PrivateServer server;
    QVERIFY2(!server.address().isEmpty(), qPrintable(server.log()));
    const QString name = QStringLiteral("stopping");
    // Qt wants a connection removed by name after the last QSqlDatabase that refers to it is gone.
    // The guard lies outside the inner block that holds those objects, and it also runs when a
    // check returns early.
    const auto forget = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    QString error;
    QList<int> seen;
    // Declared before the block and read after it, so that it also catches what is written while
    // the query, the Database and the connection are destroyed.
    ErrorOutput errorOutput;
    {
        QSqlDatabase conn = korva::db::openConnection(
            {QStringLiteral("QPSQL"), server.address(), QStringLiteral("postgres"), {}}, name);
        QSqlQuery setup(conn);
        QVERIFY(setup.exec(QStringLiteral("create table t as select generate_series(1, 5) n")));
        Database db(name);
        db.adoptHandle(conn);
        int fetches = 0;
        // Counts the FETCH statements and stops the server at the second one. The first has
        // brought rows 1 and 2, so the reader is left waiting for a batch that cannot come.
        db.statementObserver = [&](const QString& sql) {
            if (stopBetweenBatches && sql.startsWith(QLatin1String("FETCH")) && ++fetches == 2)
                server.stop();
        };
        Query q(db);
        // With a parameter, so that the whole result is a prepared statement, which Qt's
        // driver frees on the server when the query goes.
        q.setSql(QStringLiteral("select n from t where n >= :low order by n"));
        q.paramByName(QStringLiteral("low")).setAsInteger(1);
        q.setFetchBatch(batch);
        try {
            q.open();
            while (!q.eof()) {
                seen << static_cast<int>(q.field(0).asInteger());
                q.next();
            }
            // Reached when the reading ended without an error. A lost session that passed for the
            // end of the rows would be caught here, with 1 and 2 in place of all five.
            QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5}));
            if (!stopBetweenBatches)
                server.stop();
            // All rows have arrived, so close() is the last chance to report the lost session: it
            // must throw, or error stays empty and the check of the message fails.
            q.close();
        } catch (const DbError& e) {
            error = e.message();
        }
        // When close() has thrown the query must be closed all the same. When reading broke off
        // between batches close() was not called, and either state is accepted.
        QVERIFY(!q.active() || stopBetweenBatches);
        // The query, the database and the connection go with the lost session, quietly.
    }
    const QString written = errorOutput.text();
    QVERIFY2(written.isEmpty(), qPrintable(written));
    // The beginning is fixed and the rest, after the colon, is left open. An empty error, meaning
    // that nothing was thrown, fails here too.
    QVERIFY2(error.startsWith(QStringLiteral("A conexão com o servidor do banco de dados foi "
                                             "perdida (o servidor parou ou encerrou a sessão): ")),
             qPrintable(error));
    if (stopBetweenBatches)
        QCOMPARE(seen, (QList<int>{1, 2}));
}

// Runs the tests with a QCoreApplication and no GUI. The class is declared in this .cpp, so the
// output of moc for its Q_OBJECT has to be included after it.
QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
