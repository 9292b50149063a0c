// The library's session: start-up, the hand-over from the host through DBSync, the
// language, the connection hook of the library's own connection, and the shared database
// routines, each on SQLite and PostgreSQL.

#include "TestBackends.h"

#include "DbSchema.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "plugin/Library.h"
#include "shell/DataModuleLibrary.h"
#include "shell/U_KORVA.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using korva::db::Backend;
using korva::test::ScratchDatabase;
using namespace korva::shell;
using namespace korva::plugin;

namespace {

// The suite's schema on a scratch database; fails the test when it cannot be installed.
#define KORVA_SUITE_DATABASE(var)                                                                  \
    KORVA_SCRATCH_DATABASE(var);                                                                   \
    /* The library lets go of the connection before the scratch database goes. */                  \
    const auto var##Release = qScopeGuard([] {                                                     \
        if (DataModule_Library)                                                                    \
            DataModule_Library->Database1.close();                                                 \
    });                                                                                            \
    try {                                                                                          \
        korva::dbtools::installSchema(var.db());                                                   \
    } catch (const std::exception& e) {                                                            \
        QFAIL(e.what());                                                                           \
    }

// Puts one row into the hand-over table through the host's connection. The value is a QVariant so
// that a test can bind an SQL null as well as text, and `order` lands in n_value, which decides
// the reading order. QVERIFY2 returns from this helper only: a failed insert is recorded as a test
// failure, but the calling test goes on to its next line.
void addHandOver(QSqlDatabase& db, const QString& name, const QVariant& value, int order) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "insert into korva.korva_session (name, c_value, n_value) values (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(value);
    q.addBindValue(order);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Lists what is left in the table, sorted by name so that the insertion order does not matter to a
// comparison. A failed query comes back as a one-element list holding the error text, so neither
// an isEmpty() check nor a comparison with expected names can pass by mistake.
QStringList sessionNames(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select name from korva.korva_session order by name")))
        return {QStringLiteral("<error: %1>").arg(q.lastError().text())};
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Goes through the global pointer on each call, so it is valid only between startup() and
// libExit(). A reference kept across libExit() would dangle.
korva::db::Database& dataBase() {
    return DataModule_Library->Database1;
}

} // namespace

// QTest calls init() before and cleanup() after each test function, and again for each data row,
// so every case starts with newly made shared instances and the start-up parameters. The scope
// guard of KORVA_SUITE_DATABASE runs when the test body ends, which is before cleanup(); that is
// why it can still reach DataModule_Library to close the connection.
class tst_Session : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { startup(); }
    void cleanup() { libExit(); }

    void startupCreatesTheSharedInstances() {
        QVERIFY(isStarted());
        QVERIFY(DataModule_Library);
        QCOMPARE(dataBase().databaseName(), QStringLiteral("Data_Base"));
        QCOMPARE(korva::db::Database::find(QStringLiteral("Data_Base")), &dataBase());
        QVERIFY(!dataBase().connected());
        // Before any hand-over the list already holds a default company and the language is 1.
        // Tests that expect an empty list after DBSync rely on this entry being replaced.
        QCOMPARE(dataBase().paramValue(QStringLiteral("DEFAULT COMPANY")), QStringLiteral("1"));
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
        libExit();
        // libExit() must clear the global pointer and also take the database out of the lookup by
        // name; either one left behind would refer to a freed object.
        QVERIFY(!DataModule_Library);
        QVERIFY(!korva::db::Database::find(QStringLiteral("Data_Base")));
        startup(); // for cleanup()
    }

    void handOverBecomesTheParameterList_data() { korva::test::addBackendRows(); }
    // Covers the whole path of a hand-over: rows are chosen by prefix, ordered by n_value,
    // stripped of the prefix, stored as NAME=value, applied to the language and deleted. The
    // n_value order 1 to 5 gives LANGUAGE, AB, USER NAME, VAZIO, TEXTO, whatever the insertion
    // order was.
    void handOverBecomesTheParameterList() {
        KORVA_SUITE_DATABASE(scratch);
        QSqlDatabase& db = scratch.db();
        // Inserted out of order: n_value decides.
        addHandOver(db, QStringLiteral("*BDE*USER NAME"), QStringLiteral("operador"), 3);
        addHandOver(db, QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
        // The prefix is removed wherever it occurs in the name, not just at the start:
        // *BDE*A*BDE*B becomes AB.
        addHandOver(db, QStringLiteral("*BDE*A*BDE*B"), QStringLiteral("dois prefixos"), 2);
        // A typed but null string is stored as SQL null. The row is still handed over and yields
        // an entry with an empty value, "VAZIO=".
        addHandOver(db, QStringLiteral("*BDE*VAZIO"), QVariant(QMetaType(QMetaType::QString)), 4);
        // Quotes, accents and further equals signs must pass through unchanged. An entry is split
        // at its first "=" only, so the value keeps its own "a=b=c".
        addHandOver(db, QStringLiteral("*BDE*TEXTO"),
                    QStringLiteral("O'Brien \"x\" a=b=c São João ção"), 5);
        // Not hand-over rows: another case, prefix not at the start, no prefix.
        addHandOver(db, QStringLiteral("*bde*LANGUAGE"), QStringLiteral("2"), 0);
        addHandOver(db, QStringLiteral("X*BDE*Y"), QStringLiteral("v"), 6);
        addHandOver(db, QStringLiteral("OUTRO"), QStringLiteral("v"), 7);

        dbSync(&db);

        QCOMPARE(dataBase().params(),
                 (QStringList{QStringLiteral("LANGUAGE=3"), QStringLiteral("AB=dois prefixos"),
                              QStringLiteral("USER NAME=operador"), QStringLiteral("VAZIO="),
                              QStringLiteral("TEXTO=O'Brien \"x\" a=b=c São João ção")}));
        // The lookup by name ignores case: "texto" finds the entry TEXTO. The selection of rows
        // does not, which is why the lower-case *bde* row below is left alone.
        QCOMPARE(dataBase().paramValue(QStringLiteral("texto")),
                 QStringLiteral("O'Brien \"x\" a=b=c São João ção"));
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 3);
        QVERIFY(dataBase().connected());
        QVERIFY(dataBase().hasAdoptedHandle());
        // Only the rows that were handed over are deleted. The three others stay in the table,
        // since they belong to whoever wrote them.
        QCOMPARE(sessionNames(db),
                 (QStringList{QStringLiteral("*bde*LANGUAGE"), QStringLiteral("OUTRO"),
                              QStringLiteral("X*BDE*Y")}));
    }

    void language_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("language");
        // The language falls back to 1 when the value is not a whole number: "2.5" is not cut down
        // to 2, and "dois" is not an error. In the last row the invalid QVariant means that no
        // hand-over row is inserted at all, which differs from a row with a null value.
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("spanish"))
                << QVariant(QStringLiteral("2")) << 2;
            korva::test::newBackendRow(b, QStringLiteral("english"))
                << QVariant(QStringLiteral("3")) << 3;
            korva::test::newBackendRow(b, QStringLiteral("not a number"))
                << QVariant(QStringLiteral("dois")) << 1;
            korva::test::newBackendRow(b, QStringLiteral("fraction"))
                << QVariant(QStringLiteral("2.5")) << 1;
            korva::test::newBackendRow(b, QStringLiteral("missing")) << QVariant() << 1;
        }
    }
    void language() {
        QFETCH(QVariant, value);
        QFETCH(int, language);
        KORVA_SUITE_DATABASE(scratch);
        // A language left over from an earlier binding must not survive.
        DataModule_Library->siLangDispatcher_Main.setActiveLanguage(2);
        if (value.isValid())
            addHandOver(scratch.db(), QStringLiteral("*BDE*LANGUAGE"), value, 1);
        // Where the hand-over gives no usable number, the language has to move from the 2 set
        // above back to 1, so the fallback is an actual assignment and not just the untouched
        // start-up value.
        dbSync(&scratch.db());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), language);
    }

    void noRowsGivesEmptyListAndKeepsHandle_data() { korva::test::addBackendRows(); }
    void noRowsGivesEmptyListAndKeepsHandle() {
        KORVA_SUITE_DATABASE(scratch);
        dbSync(&scratch.db());
        // The list is replaced, not merged: even the DEFAULT COMPANY entry from start-up is gone
        // when the hand-over brings no rows.
        QVERIFY(dataBase().params().isEmpty());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
        QVERIFY(dataBase().hasAdoptedHandle());
        // Queries run in the host's session.
        korva::db::Query q(QStringLiteral("Data_Base"));
        q.setSql(QStringLiteral("select count(*) from korva.korva_session"));
        q.open();
        // The query names only "Data_Base", so it reaches the scratch database solely through the
        // adopted handle. The count of 0 also shows that the schema starts with an empty table.
        QCOMPARE(q.field(0).asInteger(), 0);
    }

    void duplicateNamesFirstWins_data() { korva::test::addBackendRows(); }
    void duplicateNamesFirstWins() {
        KORVA_SUITE_DATABASE(scratch);
        addHandOver(scratch.db(), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 20);
        addHandOver(scratch.db(), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 10);
        dbSync(&scratch.db());
        // Both entries are kept, in n_value order. The row with 10 was inserted last but is read
        // first, so LANGUAGE=2 leads the list, and a lookup by name stops at the first match: the
        // language is 2, not 3.
        QCOMPARE(dataBase().params(),
                 (QStringList{QStringLiteral("LANGUAGE=2"), QStringLiteral("LANGUAGE=3")}));
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 2);
    }

    void seesTheHostsUncommittedRows_data() { korva::test::addBackendRows(); }
    void seesTheHostsUncommittedRows() {
        KORVA_SUITE_DATABASE(scratch);
        QSqlDatabase& db = scratch.db();
        // The row is inserted inside an open transaction, so a second connection would not see it.
        // Finding it in the list shows that DBSync reads through the host's own connection.
        QVERIFY(db.transaction());
        addHandOver(db, QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1);
        dbSync(&db);
        QCOMPARE(dataBase().params(), QStringList{QStringLiteral("LANGUAGE=2")});
        // The delete ran in the same open transaction, and the host's connection is intact.
        QVERIFY(sessionNames(db).isEmpty());
        // The rollback takes back the insert together with the delete, so the table is empty
        // again, this time because the row was never committed. DBSync must not end the
        // transaction itself; that is the host's decision.
        QVERIFY(db.rollback());
        QVERIFY(sessionNames(db).isEmpty());
        QVERIFY(db.isOpen());
    }

    void secondDBSyncReadsAfresh_data() { korva::test::addBackendRows(); }
    void secondDBSyncReadsAfresh() {
        KORVA_SUITE_DATABASE(scratch);
        addHandOver(scratch.db(), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1);
        dbSync(&scratch.db());
        // A dataset left open across DBSync stands for a screen that is still showing data from
        // the earlier binding.
        korva::db::Query open(QStringLiteral("Data_Base"));
        open.setSql(QStringLiteral("select 1 as x"));
        open.open();
        QVERIFY(open.active());

        dbSync(&scratch.db());
        QVERIFY(!open.active()); // the datasets were closed
        // The first call deleted its row after reading it, so the second finds nothing: the list
        // becomes empty and the language drops from 2 back to 1. Values of an earlier hand-over
        // are not carried forward.
        QVERIFY(dataBase().params().isEmpty());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);

        addHandOver(scratch.db(), QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
        dbSync(&scratch.db());
        QCOMPARE(dataBase().params(), QStringList{QStringLiteral("LANGUAGE=3")});
        QVERIFY(scratch.db().isOpen());
    }

    void databaseWithoutSchemaFailsClearly_data() { korva::test::addBackendRows(); }
    void databaseWithoutSchemaFailsClearly() {
        KORVA_SCRATCH_DATABASE(scratch); // no suite tables
        // KORVA_SUITE_DATABASE is not used here because it would install the tables, so the
        // release is written by hand. It is declared after the scratch database and therefore runs
        // before that is destroyed.
        const auto release = qScopeGuard([] { dataBase().close(); });
        const QStringList before = dataBase().params();
        try {
            dbSync(&scratch.db());
            QFAIL("DBSync on a database without the hand-over table succeeded");
        } catch (const korva::db::DbError& e) {
            // The message has to name the table, so that whoever sees the error in the host can
            // tell what is absent. The case is ignored because the wording comes from a different
            // database on each backend.
            QVERIFY2(e.message().contains(QLatin1String("korva_session"), Qt::CaseInsensitive),
                     qPrintable(e.message()));
        }
        // The steps after the failure did not run: the list was not replaced.
        QCOMPARE(dataBase().params(), before);
        QVERIFY(scratch.db().isOpen());
    }

    void hostConnectionMustBeOpen() {
        // A default-constructed QSqlDatabase has no driver and is never open. It and the null
        // pointer must both end in a DbError, which a caller can catch, and not in a crash.
        QSqlDatabase closed;
        QVERIFY_THROWS_EXCEPTION(korva::db::DbError, dbSync(&closed));
        QVERIFY_THROWS_EXCEPTION(korva::db::DbError, dbSync(nullptr));
    }

    void connectionHookRunsItsStatementsInOrder_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("defaultCompany");
        QTest::addColumn<int>("expectedCompany");
        // A null QString stands for a parameter that is left out altogether, while "x" is present
        // but not a number. Both must lead to company 1.
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("given")) << QStringLiteral("7") << 7;
            korva::test::newBackendRow(b, QStringLiteral("missing")) << QString() << 1;
            korva::test::newBackendRow(b, QStringLiteral("not a number"))
                << QStringLiteral("x") << 1;
        }
    }
    // Here there is no DBSync: the library opens a connection of its own from driver name and
    // parameters, and its hook prepares the session. The observer records the text of each
    // statement, which makes their order checkable.
    void connectionHookRunsItsStatementsInOrder() {
        QFETCH(QString, defaultCompany);
        QFETCH(int, expectedCompany);
        KORVA_SUITE_DATABASE(scratch);
        korva::db::Database& db = dataBase();
        QStringList params{QStringLiteral("SERVER NAME=") + scratch.serverName(),
                           QStringLiteral("USER NAME=") + scratch.userName()};
        if (!defaultCompany.isNull())
            params << QStringLiteral("DEFAULT COMPANY=") + defaultCompany;
        db.setDriverName(scratch.driverName());
        // This replaces the start-up list together with its DEFAULT COMPANY=1. In the "missing"
        // row the company 1 therefore comes from the hook's own fallback, not from a leftover
        // parameter.
        db.setParams(params);
        QStringList seen;
        db.statementObserver = [&](const QString& s) { seen << s; };

        // The first query opens the library's own connection.
        QCOMPARE(EmpresaPadrao().toInt(), expectedCompany);

        const korva::db::Dialect& d = korva::db::Dialect::forBackend(scratch.backend());
        // The expected sequence is the role, the NLS settings, the company, and last the read made
        // by EmpresaPadrao() itself. A dialect whose role statement is empty sends nothing for it,
        // so that step is added only when there is text.
        QStringList expected;
        if (!d.statement(korva::db::Stmt::EnableRole).isEmpty())
            expected << d.statement(korva::db::Stmt::EnableRole);
        // The statement is written with the named placeholder :empresa, but the observer reports
        // it with a positional "?", so the expected text is converted in the same way before
        // comparing.
        expected << d.statement(korva::db::Stmt::SetNlsParameters)
                 << QString(d.statement(korva::db::Stmt::SetEmpresa))
                        .replace(QStringLiteral(":empresa"), QStringLiteral("?"))
                 << d.statement(korva::db::Stmt::GetEmpresa);
        QCOMPARE(seen, expected);
        QVERIFY(db.connected());
        QVERIFY(!db.hasAdoptedHandle());
        // The lambda holds a reference to the local list, while the database object lives on until
        // cleanup(). It is removed here so that closing the connection cannot call into a list
        // that is gone.
        db.statementObserver = nullptr;
    }

    void adoptingDoesNotRunTheHook_data() { korva::test::addBackendRows(); }
    // An adopted connection belongs to the host, which has set up its session already. The
    // observer must see just the read and the delete of the hand-over rows, in that order, and
    // none of the hook's statements.
    void adoptingDoesNotRunTheHook() {
        KORVA_SUITE_DATABASE(scratch);
        QStringList seen;
        dataBase().statementObserver = [&](const QString& s) { seen << s; };
        dbSync(&scratch.db());
        const korva::db::Dialect& d = korva::db::Dialect::forBackend(scratch.backend());
        QCOMPARE(seen, (QStringList{d.statement(korva::db::Stmt::HandOverRead),
                                    d.statement(korva::db::Stmt::HandOverDelete)}));
        // Nothing set the session's company.
        QCOMPARE(EmpresaPadrao().toInt(), 0);
        dataBase().statementObserver = nullptr;
    }

    void failingHookStatementReachesCaller() {
        KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
        // SQLite's session routines are built into the connection and cannot go missing;
        // on PostgreSQL a dropped routine makes the second statement fail.
        ScratchDatabase scratch(Backend::PostgreSQL);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        korva::dbtools::installSchema(scratch.db());
        scratch.exec(QStringLiteral("drop function korva.set_nls_parameters()"));
        korva::db::Database& db = dataBase();
        db.setDriverName(scratch.driverName());
        db.setParams({QStringLiteral("SERVER NAME=") + scratch.serverName(),
                      QStringLiteral("USER NAME=") + scratch.userName()});
        QStringList seen;
        db.statementObserver = [&](const QString& s) { seen << s; };
        QVERIFY_THROWS_EXCEPTION(korva::db::DbError, db.open());
        // The observer has seen the role statement and the failing NLS statement. A failing
        // statement is counted too, and the error stops the hook before the third one, which would
        // set the company.
        QCOMPARE(seen.size(), 2); // the company was not set
        // An error in the hook does not undo the opening, so the caller that catches it still has
        // a connection to close, as the end of this test does.
        QVERIFY(db.connected());  // the connection stays open
        db.statementObserver = nullptr;
        db.close();
    }

    void setEmpresaAndEmpresaPadrao_data() { korva::test::addBackendRows(); }
    void setEmpresaAndEmpresaPadrao() {
        KORVA_SUITE_DATABASE(scratch);
        dbSync(&scratch.db());
        // A session without a company gives the number 0 and not a null variant, so callers can
        // compare it directly.
        QCOMPARE(EmpresaPadrao(), QVariant(0)); // null before it was set
        SetEmpresa(12);
        QCOMPARE(EmpresaPadrao(), QVariant(12));
    }

    // The host may close its connection and open it again (a new SQLite handle behind the
    // same connection): the next DBSync gives it the session routines again.
    void reopenedConnectionGetsTheRoutinesAgain_data() {
        // Only SQLite has a row, because there the session routines live in the connection handle
        // and are lost with it.
        QTest::addColumn<Backend>("backend");
        korva::test::newBackendRow(Backend::SQLite, QStringLiteral("reopened"));
    }
    void reopenedConnectionGetsTheRoutinesAgain() {
        KORVA_SUITE_DATABASE(scratch);
        dbSync(&scratch.db());
        SetEmpresa(12);
        QCOMPARE(EmpresaPadrao(), QVariant(12));
        // The library lets go first, then the host closes and reopens. The second DBSync must
        // register the routines on the new handle, even though it is given the same QSqlDatabase
        // object as before.
        DataModule_Library->Database1.close();
        scratch.db().close();
        QVERIFY2(scratch.db().open(), qPrintable(scratch.db().lastError().text()));
        dbSync(&scratch.db());
        // A number other than 12 is used, so a value remembered from the old handle could not pass
        // for the new one.
        SetEmpresa(7);
        QCOMPARE(EmpresaPadrao(), QVariant(7));
        QSqlQuery q(scratch.db());
        // Calls a routine directly on the host's connection. SQLite's built-in upper() changes
        // ASCII letters only, so the accented capitals in the result show that the library's own
        // function is in place again.
        QVERIFY2(q.exec(QStringLiteral("select korva_upper('ação')")),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("AÇÃO"));
    }

    void nomeEmpresa_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<double>("codigo");
        QTest::addColumn<QString>("expected");
        // Zero and negative codes mean all companies and give a fixed text. For code 2 only the
        // ASCII letters are raised: "São João" becomes "SãO JOãO", and the Á of "Área" is a
        // capital because it was stored as one. An unknown code gives an empty string, not an
        // error.
        for (Backend b : korva::test::allBackends()) {
            korva::test::newBackendRow(b, QStringLiteral("all"))
                << 0.0 << QStringLiteral("<Todas>");
            korva::test::newBackendRow(b, QStringLiteral("negative"))
                << -3.0 << QStringLiteral("<Todas>");
            korva::test::newBackendRow(b, QStringLiteral("accented lower case kept"))
                << 2.0 << QStringLiteral("FRIGORíFICO SãO JOãO LTDA - ÁREA 2");
            korva::test::newBackendRow(b, QStringLiteral("unknown")) << 99.0 << QString();
        }
    }
    void nomeEmpresa() {
        QFETCH(double, codigo);
        QFETCH(QString, expected);
        KORVA_SUITE_DATABASE(scratch);
        scratch.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) "
                                    "values (2, 'Frigorífico São João Ltda - Área 2')"));
        dbSync(&scratch.db());
        // Counting starts after DBSync so that its own two statements are not included.
        int statements = 0;
        dataBase().statementObserver = [&](const QString&) { ++statements; };
        QCOMPARE(NomeEmpresa(codigo), expected);
        // Codes up to 0 are answered without touching the database. Code 99 still costs one
        // statement, since only the query can tell that there is no such company.
        QCOMPARE(statements, codigo <= 0 ? 0 : 1);
        dataBase().statementObserver = nullptr;
    }

    void buscarValor_data() { korva::test::addBackendRows(); }
    void buscarValor() {
        KORVA_SUITE_DATABASE(scratch);
        scratch.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social, "
                                    "cidade) values (5, 'Frigorífico D''Ávila', 'Lins')"));
        dbSync(&scratch.db());
        // The arguments are the table, the column to return, the key column and the key. The table
        // may carry a schema in front, separated by a dot, and still counts as a plain name.
        QCOMPARE(BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA"), QStringLiteral("RAZAO_SOCIAL"),
                             QStringLiteral("CODIGO_EMPRESA"), 5)
                     .toString(),
                 QStringLiteral("Frigorífico D'Ávila"));
        // No matching row gives a null variant, so an absent record is not reported as an error.
        QVERIFY(BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA"), QStringLiteral("RAZAO_SOCIAL"),
                            QStringLiteral("CODIGO_EMPRESA"), 6)
                    .isNull());
        // A key with a quote is a value, never part of the statement.
        QVERIFY(BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA"), QStringLiteral("RAZAO_SOCIAL"),
                            QStringLiteral("CIDADE"), QStringLiteral("x' or '1'='1"))
                    .isNull());
        // The same search by a text column finds the row, which shows that the null result just
        // above is due to the key's content and not to the column.
        QCOMPARE(BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA"), QStringLiteral("RAZAO_SOCIAL"),
                             QStringLiteral("CIDADE"), QStringLiteral("Lins"))
                     .toString(),
                 QStringLiteral("Frigorífico D'Ávila"));
        // Names become statement text: anything but a plain name is refused.
        QVERIFY_THROWS_EXCEPTION(korva::db::DbError,
                                 BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA; drop table x"),
                                             QStringLiteral("RAZAO_SOCIAL"),
                                             QStringLiteral("CODIGO_EMPRESA"), 5));
        // The column to return is held to the same rule as the table: an expression in parentheses
        // is refused, although it would be valid SQL in that place.
        QVERIFY_THROWS_EXCEPTION(korva::db::DbError,
                                 BuscarValor(QStringLiteral("KORVA_FIS.EMPRESA"),
                                             QStringLiteral("(select 1)"),
                                             QStringLiteral("CODIGO_EMPRESA"), 5));
    }

    void serverClock_data() { korva::test::addBackendRows(); }
    void serverClock() {
        KORVA_SUITE_DATABASE(scratch);
        dbSync(&scratch.db());
        // The server's time has no fraction of a second, so it can lie just before the local
        // reading: at 10:00:05.900 it may say 10:00:05, which is 0.9 seconds earlier. Two seconds
        // on either side absorb this.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        const QDateTime server = DataHoraServidor();
        const QDateTime after = QDateTime::currentDateTime().addSecs(2);
        QVERIFY(server.isValid());
        // Local time, to the second: the server here is this machine.
        QVERIFY2(server >= before && server <= after, qPrintable(server.toString(Qt::ISODate)));
    }
};

// Creates a QCoreApplication only, so nothing in these tests may build a widget.
QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
