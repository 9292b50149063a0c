// Splitting SQL scripts into statements, and the errors of running one.

#include "SqlScript.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <stdexcept>

using korva::dbtools::runSqlScript;
using korva::dbtools::ScriptStatement;
using korva::dbtools::splitSqlScript;

// Checks how a script is cut into statements, which line a statement or an unclosed piece is
// reported on, and what a failed run says. Tests with a _data slot run once per row of it: the
// slot fills the columns and the test fetches them by name. The splitting tests work on text
// alone, while the run test executes a script on an in-memory SQLite database. The last pair feeds
// the bundled scripts through the same splitter, so that a real routine body is covered too.
class tst_SqlScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void startLines();
    void unclosed_data();
    void unclosed();
    void runReportsFailingStatement();
    void bundledScriptsSplit_data();
    void bundledScriptsSplit();
};

namespace {

// Drops the start lines, so that a result compares directly with a list of strings.
QStringList texts(const QList<ScriptStatement>& statements) {
    QStringList out;
    for (const ScriptStatement& s : statements)
        out << s.text;
    return out;
}

} // namespace

void tst_SqlScript::split_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two statements, last without semicolon")
        << "select 1;\nselect 2" << QStringList{"select 1", "select 2"};
    QTest::newRow("empty statements dropped") << ";; select 1;\n;\n" << QStringList{"select 1"};
    QTest::newRow("literal with semicolon and doubled quote")
        << "insert into t values ('a;b''c;');select 2"
        << QStringList{"insert into t values ('a;b''c;')", "select 2"};
    QTest::newRow("quoted identifier with semicolon")
        << "select \"a;b\" from t; select 2" << QStringList{"select \"a;b\" from t", "select 2"};
    // The comment goes but the line break that ends it stays: the space before the dashes and the
    // break give "select 1 \n+ 1". The apostrophe in "it's" must not open a literal, or the
    // semicolons after it would stop splitting.
    QTest::newRow("line comment with semicolon and quote")
        << "select 1 -- it's; not the end\n+ 1;\nselect 2"
        << QStringList{"select 1 \n+ 1", "select 2"};
    // A block comment leaves one space in its place, so tokens on its two sides cannot join: one
    // space before, one for the comment and one after make the three expected. The comment after
    // the semicolon holds no SQL and yields no statement.
    QTest::newRow("block comment with semicolon")
        << "select /* a; 'b */ 1; /* trailing; */" << QStringList{"select   1"};
    QTest::newRow("dollar body")
        << "create function f() returns int language sql as $$ select 1; $$;\nselect 2"
        << QStringList{"create function f() returns int language sql as $$ select 1; $$",
                       "select 2"};
    // A body ends at its own tag, so the inner $$ pair and the quoted semicolon are plain text
    // until $body$ comes again.
    QTest::newRow("tagged body holding $$ and a quote")
        << "do $body$ begin perform 'x;'; execute $$select 1;$$; end; $body$; select 2"
        << QStringList{"do $body$ begin perform 'x;'; execute $$select 1;$$; end; $body$",
                       "select 2"};
    QTest::newRow("comment markers inside a body stay")
        << "do $$ -- keep; this\nbegin null; end $$;"
        << QStringList{"do $$ -- keep; this\nbegin null; end $$"};
    // A tag cannot start with a digit. Were $1 taken as an opening, the semicolon behind it would
    // be swallowed.
    QTest::newRow("positional parameter is no dollar quote")
        << "prepare p as select $1; select 2" << QStringList{"prepare p as select $1", "select 2"};
    // The $b$ has the shape of a tag, but it continues the identifier begun by a.
    QTest::newRow("dollar inside an identifier is no quote")
        << "select a$b$c; select 2" << QStringList{"select a$b$c", "select 2"};
    // In the script this reads E'a\';b': the E prefix makes the backslash escape the quote, so the
    // literal runs on over the first semicolon.
    QTest::newRow("escape string with backslash quote")
        << "select E'a\\';b'; select 2" << QStringList{"select E'a\\';b'", "select 2"};
    // Without the E prefix the backslash is an ordinary character and the quote after it closes
    // the literal.
    QTest::newRow("backslash in a plain literal is no escape")
        << "select 'a\\'; select 2" << QStringList{"select 'a\\'", "select 2"};
}

void tst_SqlScript::split() {
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QCOMPARE(texts(splitSqlScript(script)), expected);
}

void tst_SqlScript::startLines() {
    const QString script = QStringLiteral("-- header\n"                // 1
                                          "/* a\n"                     // 2
                                          "   b */ select 1;\n"        // 3
                                          "\n"                         // 4
                                          "insert into t values ('x\n" // 5
                                          "y');\n"                     // 6
                                          "  select 3;");              // 7
    const QList<ScriptStatement> st = splitSqlScript(script);
    QCOMPARE(st.size(), 3);
    QCOMPARE(st.at(0).line, 3);
    QCOMPARE(st.at(1).line, 5);
    QCOMPARE(st.at(2).line, 7);
}

void tst_SqlScript::unclosed_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("what");

    // The line expected is where the open piece starts, here the second statement's literal, not
    // where the script ends.
    QTest::newRow("literal") << "select 1;\nselect 'abc;"
                             << "string literal opened on line 2";
    QTest::newRow("identifier") << "select \"abc;"
                                << "quoted identifier opened on line 1";
    QTest::newRow("comment") << "\n\nselect 1 /* abc;"
                             << "comment opened on line 3";
    // The closing $$ does not match $x$, so the body is still open at the end of the script.
    QTest::newRow("dollar body") << "do $x$ begin null; end $$;"
                                 << "body opened on line 1";
}

void tst_SqlScript::unclosed() {
    QFETCH(QString, script);
    QFETCH(QString, what);
    try {
        splitSqlScript(script);
        QFAIL("an unclosed piece was accepted");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(what), e.what());
    }
}

void tst_SqlScript::runReportsFailingStatement() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("run"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    const QString script = QStringLiteral("create table t (a integer);\n"
                                          "insert into t values (1);\n"
                                          "-- the next one fails\n"
                                          "insert into missing_table\n"
                                          "  values (2);\n"
                                          "insert into t values (3);\n");
    try {
        runSqlScript(db, script, QStringLiteral("fixture.sql"));
        QFAIL("a failing statement was not reported");
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(
            message.startsWith(QLatin1String("fixture.sql, line 4: insert into missing_table:")),
            e.what());
        QVERIFY2(message.contains(QLatin1String("no such table")), e.what());
        QVERIFY2(!message.contains(QLatin1String("values (2)")), e.what());
    }
    // Statements before the failure ran; those after it did not.
    QSqlQuery q(db);
    // Rows 1 and 3 would read "1,3" had the run gone on, and an undone first insert would give an
    // empty string.
    QVERIFY(q.exec(QStringLiteral("select group_concat(a) from t")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("1"));
    q.finish();
    db.close();
    // removeDatabase expects that no QSqlDatabase object still refers to the connection, so the
    // local handle is emptied first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("run"));
}

void tst_SqlScript::bundledScriptsSplit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mustHold");
    // A statement that must come out whole: a split inside a body or a literal breaks it.
    QTest::newRow("sqlite/schema.sql") << "sqlite/schema.sql"
                                       << "create table if not exists korva_pec.acerto_devolucao";
    QTest::newRow("postgresql/routines.sql")
        << "postgresql/routines.sql"
        << "perform set_config('korva.nls_date_format', 'DD/MM/YYYY', false);\nend;\n$$";
}

void tst_SqlScript::bundledScriptsSplit() {
    QFETCH(QString, path);
    QFETCH(QString, mustHold);
    const QStringList statements = texts(splitSqlScript(korva::dbtools::bundledScript(path)));
    QVERIFY(!statements.isEmpty());
    bool found = false;
    for (const QString& s : statements)
        found = found || s.contains(mustHold);
    QVERIFY2(found, qPrintable(mustHold));
    // Comments outside bodies are removed, so dashes that survive are accepted only in a statement
    // that holds a $$ body.
    for (const QString& s : statements)
        QVERIFY2(!s.contains(QLatin1String("--")) || s.contains(QLatin1String("$$")),
                 qPrintable(s));
}

// No widgets are used, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(tst_SqlScript)
#include "tst_sqlscript.moc"
