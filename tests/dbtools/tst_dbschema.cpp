// Installing the suite's schema on each backend, and the PostgreSQL package routines.

#include "DbSchema.h"
#include "TestBackends.h"

#include <db/SqliteSession.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <stdexcept>

using korva::db::Backend;
using korva::test::ScratchDatabase;

// Installs the schema into scratch databases and checks the result through plain SQL. The install
// tests with backend rows show that the tables exist and that a second install keeps the data; one
// SQLite test reopens the files from another connection. The remaining tests use PostgreSQL and
// call its stored routines for dates, the current company, error messages and accounting
// inconsistencies, then repeat the main statements under the role korva_user. Each test works on
// its own scratch database, so none depends on rows left by another.
class tst_DbSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void installCreatesTables_data() { korva::test::addBackendRows(); }
    void installCreatesTables();
    void installRunsAgain_data() { korva::test::addBackendRows(); }
    void installRunsAgain();
    void sqliteSchemaFilesPersist();
    void dropThenInstallAgain();
    void nlsKeepsDatesReadable();
    void companySetting();
    void errorMessage_data();
    void errorMessage();
    void inconsistencies();
    void roleReachesEverything();
};

namespace {

// Read by installCreatesTables() and roleReachesEverything(). A table added to the schema is
// covered by those two tests once it is listed here.
const QStringList kTables = {
    "korva.korva_session",
    "korva.config_korva",
    "korva.mensagem_erro",
    "korva_fis.empresa",
    "korva_fis.inconsistencia_contabilizacao",
    "korva_fis.inconsistencia_contabil_pendente",
    "korva_ven.entidade",
    "korva_pec.municipio",
    "korva_pec.propriedade_rural",
    "korva_pec.especie_gado",
    "korva_pec.destino_abate",
    "korva_pec.curral",
    "korva_pec.ordem_compra_gado",
    "korva_pec.recebimento_gado",
    "korva_pec.item_recebimento_gado",
    "korva_pec.gta",
    "korva_pec.lote_abate",
    "korva_pec.lote_abate_curral",
    "korva_pec.acerto",
    "korva_pec.acerto_devolucao",
};

// The first column of the first row; fails the test (by throwing) when the query fails.
QVariant scalar(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // QVERIFY expands to a plain return and so cannot be used in a function that returns a value;
    // an exception carries the SQL and the driver's message out instead.
    if (!q.exec(sql))
        throw std::runtime_error(
            QString(sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
    // A query without rows and a null in the first column both give a QVariant for which isNull()
    // is true.
    return q.next() ? q.value(0) : QVariant();
}

// A macro and not a function, because the skip and the QVERIFY2 must return from the test itself
// and the scratch database must live in the test's scope. The last statement has no semicolon; the
// caller supplies it.
#define KORVA_PG_SCRATCH(var)                                                                      \
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);                                              \
    ScratchDatabase var(Backend::PostgreSQL);                                                      \
    QVERIFY2(var.isValid(), qPrintable(var.errorString()));                                        \
    korva::dbtools::installSchema(var.db())

} // namespace

// Reads from each table and then from a join of the report's columns. Success of the queries is
// the check, and their results are not looked at.
void tst_DbSchema::installCreatesTables() {
    KORVA_SCRATCH_DATABASE(scratch);
    korva::dbtools::installSchema(scratch.db());
    for (const QString& table : kTables) {
        QSqlQuery q(scratch.db());
        // Asks for KORVA_PEC.LOTE_ABATE where the list says korva_pec.lote_abate. Unquoted names
        // are folded to lower case by PostgreSQL and compared without case by SQLite, so both must
        // find the table.
        QVERIFY2(q.exec(QStringLiteral("select count(*) from ") + table.toUpper()),
                 qPrintable(table + QStringLiteral(": ") + q.lastError().text()));
    }
    // The report's upper-case names reach the lower-case objects, with Oracle's columns.
    QSqlQuery q(scratch.db());
    QVERIFY2(q.exec(QStringLiteral("select L.ID_LOTE_ABATE, L.SEQUENCIA, L.NUMERO_LOTE, "
                                   "L.RASTREADO, L.ID_DESTINO_ABATE, C.QUANTIDADE_MORTO, "
                                   "C.QUANTIDADE_REJEITADO, C.QUANTIDADE_EMERGENCIA, "
                                   "RE.TEMPO_VIAGEM, O.ID_ENTIDADE_ACESSOR, "
                                   "O.ID_ENTIDADE_PROPRIETARIO, E.SIF "
                                   "from KORVA_PEC.LOTE_ABATE L "
                                   "join KORVA_PEC.LOTE_ABATE_CURRAL C on C.ID_LOTE_ABATE = "
                                   "L.ID_LOTE_ABATE "
                                   "join KORVA_PEC.ORDEM_COMPRA_GADO O on O.ID_ORDEM_COMPRA_GADO "
                                   "= L.ID_ORDEM_COMPRA_GADO "
                                   "join KORVA_PEC.RECEBIMENTO_GADO RE on RE.ID_ORDEM_COMPRA_GADO "
                                   "= O.ID_ORDEM_COMPRA_GADO "
                                   "join KORVA_FIS.EMPRESA E on E.CODIGO_EMPRESA = "
                                   "O.CODIGO_EMPRESA")),
             qPrintable(q.lastError().text()));
}

// The row inserted between the two installs is the evidence: a script that dropped and created the
// tables again would lose it.
void tst_DbSchema::installRunsAgain() {
    KORVA_SCRATCH_DATABASE(scratch);
    korva::dbtools::installSchema(scratch.db());
    scratch.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) "
                                "values (7, 'Kept')"));
    korva::dbtools::installSchema(scratch.db());
    // The select has no where clause, so it also relies on the install adding no company of its
    // own.
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select razao_social from korva_fis.empresa"))
                 .toString(),
             QStringLiteral("Kept"));
}

// Shows that an SQLite schema lives in files and not in the connection that created it, and that
// dropSchema leaves those files alone.
void tst_DbSchema::sqliteSchemaFilesPersist() {
    ScratchDatabase scratch(Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    korva::dbtools::installSchema(scratch.db());
    korva::dbtools::dropSchema(scratch.db()); // removes nothing on SQLite

    // A second connection that must not create anything finds the tables in the files.
    {
        // The connection gets a name of its own, since addDatabase replaces an existing connection
        // of the same name.
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second"));
        other.setDatabaseName(scratch.serverName());
        QVERIFY(other.open());
        // In SQLite a prefix such as korva_pec names an attached database, and attachments belong
        // to one connection. The second connection therefore needs its own session set-up before
        // the query below can resolve the table.
        korva::db::sqlite::prepareSession(other, false);
        QCOMPARE(scalar(other, QStringLiteral("select count(*) from korva_pec.lote_abate")).toInt(),
                 0);
        other.close();
    }
    // Runs after the block so that no handle to the connection is left.
    QSqlDatabase::removeDatabase(QStringLiteral("second"));
}

// PostgreSQL only, as dropping has no effect on the other backend. The three steps are install,
// drop and install again on the same connection.
void tst_DbSchema::dropThenInstallAgain() {
    KORVA_PG_SCRATCH(scratch);
    korva::dbtools::dropSchema(scratch.db());
    // pg_namespace lists the schemas of the database, so a count of 0 means all four are gone, not
    // merely emptied.
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select count(*) from pg_namespace where nspname "
                                                 "in ('korva', 'korva_fis', 'korva_pec', "
                                                 "'korva_ven')"))
                 .toInt(),
             0);
    korva::dbtools::installSchema(scratch.db()); // schemas absent: the script creates them
    // A missing table would make scalar() throw, so the 0 here means that the table exists again
    // and is empty.
    QCOMPARE(
        scalar(scratch.db(), QStringLiteral("select count(*) from korva_pec.lote_abate")).toInt(),
        0);
}

// Sets the session's date conventions once and then checks the three places where they matter:
// dates handed to Qt, texts cast to dates, and dates formatted as text.
void tst_DbSchema::nlsKeepsDatesReadable() {
    KORVA_PG_SCRATCH(scratch);
    // Called for its effect on the session; the returned value is not used, but an error would
    // still throw.
    scalar(scratch.db(), QStringLiteral("select korva.set_nls_parameters()"));
    // Qt's driver reads dates in ISO form only; a day/month/year output style breaks them.
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select date '2026-12-16'")).toDate(),
             QDate(2026, 12, 16));
    // Input is read day first, and the suite's format is there for texts.
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select '03/04/2026'::date")).toDate(),
             QDate(2026, 4, 3));
    // The format is kept in a session setting of the schema's own, which queries read through
    // current_setting() and pass to to_char().
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select to_char(date '2026-12-16', "
                                                 "current_setting('korva.nls_date_format'))"))
                 .toString(),
             QStringLiteral("16/12/2026"));
}

// Walks the company through unset, 7 and unset again. The getter must give null, not 0, when no
// company is set.
void tst_DbSchema::companySetting() {
    KORVA_PG_SCRATCH(scratch);
    QVERIFY(scalar(scratch.db(), QStringLiteral("select korva.pkg_korva_get_empresa()")).isNull());
    scalar(scratch.db(), QStringLiteral("select korva.pkg_korva_set_empresa(7)"));
    // The setting outlives the statement: it belongs to the session.
    QCOMPARE(
        scalar(scratch.db(), QStringLiteral("select korva.pkg_korva_get_empresa()")).toDouble(),
        7.0);
    // Null is a valid argument and clears the setting, bringing the session back to its first
    // state.
    scalar(scratch.db(), QStringLiteral("select korva.pkg_korva_set_empresa(null)"));
    QVERIFY(scalar(scratch.db(), QStringLiteral("select korva.pkg_korva_get_empresa()")).isNull());
}

// Both columns are QVariant rather than QString so that a row can hold a real null. The codes that
// count as known are the two rows errorMessage() inserts and those the installed schema handles
// itself.
void tst_DbSchema::errorMessage_data() {
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("known code") << QVariant(QStringLiteral("ORA-00001: unique constraint violated"))
                                << QVariant(QStringLiteral("Registro já cadastrado."));
    QTest::newRow("code inside a longer text")
        << QVariant(QStringLiteral("ERROR: KORVA-20001: sem data\nline 2"))
        << QVariant(QStringLiteral("Data não informada.\nInforme a data."));
    // First means first among the known codes: ORA-06512 comes earlier in the text but has no
    // message, so the search goes on to ORA-00001.
    QTest::newRow("first known code wins")
        << QVariant(QStringLiteral("ORA-06512: at line 3 ORA-00001: x ORA-20001"))
        << QVariant(QStringLiteral("Registro já cadastrado."));
    // Without a known code or text the user reads a generic message, never the raw text
    // and never nothing.
    const QVariant generic(QStringLiteral(
        "Não foi possível concluir a operação.\nSe o problema continuar, copie as informações "
        "técnicas (botão direito sobre esta mensagem) e envie-as ao suporte."));
    QTest::newRow("unknown code gives the generic message")
        << QVariant(QStringLiteral("ORA-99999: whatever")) << generic;
    QTest::newRow("no code gives the generic message")
        << QVariant(QStringLiteral("disk full")) << generic;
    // Codes are matched with their case, although ORA-00001 in capitals is known.
    QTest::newRow("lower-case code is no code") << QVariant(QStringLiteral("ora-00001")) << generic;
    // This message is not among the rows errorMessage() inserts, so it comes with the installed
    // schema. The code is found even in parentheses on a second line.
    QTest::newRow("a PostgreSQL SQLSTATE in the text")
        << QVariant(QStringLiteral("ERROR:  duplicate key value violates unique constraint "
                                   "\"t_pkey\"\n(23505)"))
        << QVariant(QStringLiteral("Registro já cadastrado. Verifique os dados informados."));
    QTest::newRow("null") << QVariant() << generic;
}

// Inserts two messages, passes the raw text to the routine as a bound value and compares what
// comes back.
void tst_DbSchema::errorMessage() {
    QFETCH(QVariant, raw);
    QFETCH(QVariant, expected);
    KORVA_PG_SCRATCH(scratch);
    // The E'' form makes PostgreSQL read \n as a line break; the doubled backslash gets it past
    // the C++ compiler.
    scratch.exec(QStringLiteral("insert into korva.mensagem_erro values "
                                "('ORA-00001', 'Registro já cadastrado.'), "
                                "('KORVA-20001', E'Data não informada.\\nInforme a data.')"));
    QSqlQuery q(scratch.db());
    QVERIFY(q.prepare(QStringLiteral("select korva.pkg_erro_mensagem_erro(?) mensagem")));
    // An invalid QVariant has no type, so a null of type QString is bound in its place and the
    // routine receives a text that is null.
    q.addBindValue(raw.isNull() ? QVariant(QMetaType(QMetaType::QString)) : raw);
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    // Checked separately because toString() gives an empty text for a null, which would hide the
    // difference in the next line.
    QCOMPARE(q.value(0).isNull(), expected.isNull());
    QCOMPARE(q.value(0).toString(), expected.toString());
}

// Follows the rows from the pending list to the written table: write, zero the list, write again.
// The keys are 10 and 11 for pending rows and 99 for a row already written.
void tst_DbSchema::inconsistencies() {
    KORVA_PG_SCRATCH(scratch);
    scratch.exec(
        QStringLiteral("insert into korva_fis.inconsistencia_contabil_pendente "
                       "(codigo_empresa, data, chave, especie, documento, descricao_erro) values "
                       "(1, date '2026-12-14', 10, 'NOTA', 'NF 1', 'sem conta'), "
                       "(2, date '2026-12-15', 11, 'ACERTO', 'AC 2', 'sem centro de custo')"));
    // A row that is there beforehand shows that writing adds to the table and does not replace its
    // contents.
    scratch.exec(QStringLiteral("insert into korva_fis.inconsistencia_contabilizacao "
                                "(codigo_empresa, chave) values (3, 99)"));

    scalar(scratch.db(),
           QStringLiteral("select korva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"));
    // string_agg with an order by gives one text that does not depend on the order in which rows
    // are stored.
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select string_agg(chave::text, ',' order by "
                                                 "chave) from korva_fis.inconsistencia_"
                                                 "contabilizacao"))
                 .toString(),
             QStringLiteral("10,11,99"));

    scalar(scratch.db(),
           QStringLiteral("select korva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()"));
    QCOMPARE(scalar(scratch.db(), QStringLiteral("select count(*) from "
                                                 "korva_fis.inconsistencia_contabil_pendente"))
                 .toInt(),
             0);
    // Zeroing forgets the pending list only; the written rows are the caller's to delete.
    QCOMPARE(scalar(scratch.db(),
                    QStringLiteral("select count(*) from korva_fis.inconsistencia_contabilizacao"))
                 .toInt(),
             3);
    // Writing again after zeroing adds nothing.
    scalar(scratch.db(),
           QStringLiteral("select korva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"));
    QCOMPARE(scalar(scratch.db(),
                    QStringLiteral("select count(*) from korva_fis.inconsistencia_contabilizacao"))
                 .toInt(),
             3);
}

// Checks the grants of korva_user by running the statements under that role. No result is
// compared; what matters is that the role may run them.
void tst_DbSchema::roleReachesEverything() {
    KORVA_PG_SCRATCH(scratch);
    // From here on PostgreSQL checks rights as korva_user and not as the login role, until the
    // reset at the end.
    scratch.exec(QStringLiteral("set role korva_user"));
    // What the library does under the role: hand-over rows (with their generated ids),
    // the session routines, the report's reads, the inconsistency routines and delete.
    scratch.exec(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) "
                                "values ('*BDE*LANGUAGE', '3', 1)"));
    // In a LIKE pattern '%' is the wildcard and '*' an ordinary character, so this removes the row
    // just inserted.
    scratch.exec(QStringLiteral("delete from korva.korva_session where name like '*BDE*%'"));
    scratch.exec(QStringLiteral("select korva.set_nls_parameters(), "
                                "korva.pkg_korva_set_empresa(1), korva.pkg_korva_get_empresa(), "
                                "korva.pkg_erro_mensagem_erro('x')"));
    // Reading each listed table catches a missing grant on a table that the statements above do
    // not touch.
    for (const QString& table : kTables)
        scratch.exec(QStringLiteral("select * from ") + table);
    // No lot 1 has been inserted. The calls still need the right to execute each routine, which is
    // all that is asked here.
    scratch.exec(QStringLiteral(
        "select korva_pec.pkg_lote_abate_nome_pecuarista_lote(1), "
        "korva_pec.pkg_lote_abate_nome_pecuarista(1), "
        "korva_pec.pkg_lote_abate_propriedade_rural_municipio(1), "
        "korva_pec.pkg_lote_abate_propriedade_rural_uf(1), "
        "korva_pec.pkg_registro_abate_gta_lote_abate(1, 1), korva_pec.pkg_lote_abate_currais(1)"));
    scratch.exec(
        QStringLiteral("select korva_fis.pkg_inconsistencia_contabil_grava_inconsistencia(), "
                       "korva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()"));
    scratch.exec(QStringLiteral("delete from korva_fis.inconsistencia_contabilizacao"));
    // Gives the connection back the rights of its login role for whatever uses it next.
    scratch.exec(QStringLiteral("reset role"));
}

QTEST_GUILESS_MAIN(tst_DbSchema)
#include "tst_dbschema.moc"
