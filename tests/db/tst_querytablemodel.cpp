// QueryTableModel on both backends: rows read a batch at a time, other statements on the
// same session meanwhile, a query closed behind the model's back, cell texts.

#include <TestBackends.h>

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>

#include <QSignalSpy>
#include <QTest>

using korva::db::Database;
using korva::db::Query;
using korva::db::QueryTableModel;
using korva::db::QueryUsageError;
using korva::test::ScratchDatabase;

namespace {

// Rows 1..count of a table "numeros" (n, texto 'linha <n>').
void createNumbers(ScratchDatabase& s, int count) {
    s.exec(QStringLiteral("create table numeros (n integer primary key, texto varchar(40))"));
    // The seed row 1 is extended while n < count, so a count of 3 gives 1, 2, 3. The seed is
    // inserted even for a count of 0, so the smallest table has one row.
    s.exec(QStringLiteral("insert into numeros (n, texto) "
                          "with recursive r(n) as (select 1 union all select n + 1 from r "
                          "where n < %1) select n, 'linha ' || n from r")
               .arg(count));
}

} // namespace

// Qt Test calls the slot with the _data suffix first and then runs the test body once for each row
// it added. The database tests take their rows from addBackendRows(), so a new one needs such a
// partner as well; displayText() has its own table of values.
class tst_QueryTableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsInBatches_data() { korva::test::addBackendRows(); }
    void readsInBatches();
    void otherStatementsMeanwhile_data() { korva::test::addBackendRows(); }
    void otherStatementsMeanwhile();
    void emptyResult_data() { korva::test::addBackendRows(); }
    void emptyResult();
    void queryClosedBehindTheModel_data() { korva::test::addBackendRows(); }
    void queryClosedBehindTheModel();
    void reopenedQuery_data() { korva::test::addBackendRows(); }
    void reopenedQuery();
    void readsBatchesFromTheServer_data() { korva::test::addBackendRows(); }
    void readsBatchesFromTheServer();
    void displayText_data();
    void displayText();
};

void tst_QueryTableModel::readsInBatches() {
    KORVA_SCRATCH_DATABASE(s);
    // A failure while filling the table ends the test here, before any query is opened on it.
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 5000));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    // Locals are destroyed in reverse order: the model goes first, then the query it reads from,
    // then the Database. Keep the declarations in this order.
    Query q(db);
    q.setSql(QStringLiteral("select n, texto from numeros order by n"));
    q.open();

    QueryTableModel model;
    // Set before setQuery(), which already reads the first batch: the 100 rows are there without a
    // fetchMore().
    model.setBatchSize(100);
    model.setQuery(&q);
    // A large table shows its first rows at once and reads the rest on demand.
    QCOMPARE(model.rowCount(), 100);
    QVERIFY(model.canFetchMore());
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString().toLower(), QStringLiteral("texto"));

    // Created after setQuery(), so it records only the insertion made by the fetchMore() below.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.fetchMore();
    QCOMPARE(model.rowCount(), 200);
    // One signal for the whole batch, not one per row. Its arguments are parent, first and last,
    // with last inclusive: rows 100 to 199 are the second hundred.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 100);
    QCOMPARE(inserted.at(0).at(2).toInt(), 199);

    while (model.canFetchMore())
        model.fetchMore();
    QCOMPARE(model.rowCount(), 5000);
    QVERIFY(model.atEnd());
    // The first and last rows, both sides of the first batch boundary (99 and 100) and one from
    // the middle. Rows count from 0 and n from 1, hence row + 1.
    for (int row : {0, 99, 100, 2500, 4999}) {
        QCOMPARE(model.value(row, 0).toInt(), row + 1);
        QCOMPARE(model.data(model.index(row, 1)).toString(),
                 QStringLiteral("linha %1").arg(row + 1));
    }
    // Outside the rows: nothing, not a crash.
    QVERIFY(!model.value(5000, 0).isValid());
    // Column 2 is one past the last, as the query selects only n and texto.
    QVERIFY(!model.value(0, 2).isValid());
}

void tst_QueryTableModel::otherStatementsMeanwhile() {
    // The grid stays open while the library runs other statements on the same session
    // (the host's one): its remaining rows must still come, all of them.
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 3000));
    s.exec(QStringLiteral("create table registro (id integer, nota varchar(20))"));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(QStringLiteral("select n, texto from numeros order by n"));
    q.open();
    QueryTableModel model;
    model.setBatchSize(50);
    model.setQuery(&q);
    QCOMPARE(model.rowCount(), 50);

    // Each pass puts a select and an insert between two batches of the open grid query, so the
    // model stands at 200 rows after three passes (50 + 3 * 50).
    for (int i = 0; i < 3; ++i) {
        Query other(db);
        other.setSql(QStringLiteral("select count(*) from numeros where n > :n"));
        other.paramByName(QStringLiteral("n")).setAsInteger(10);
        other.open();
        // Of 3000 rows, those with n from 11 up: 2990.
        QCOMPARE(other.field(0).asInteger(), 2990);
        other.close();
        Query write(db);
        write.setSql(QStringLiteral("insert into registro (id, nota) values (:id, 'x')"));
        write.paramByName(QStringLiteral("id")).setAsInteger(i);
        write.execSql();
        model.fetchMore();
    }
    // The target may lie far beyond the result; reading stops at the last row, here 3000.
    model.fetchUpTo(1000000);
    QCOMPARE(model.rowCount(), 3000);
    // Checking each row in order shows a batch that was lost, repeated or shifted by the
    // statements in between.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.value(row, 0).toInt(), row + 1);
}

void tst_QueryTableModel::emptyResult() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 3));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(QStringLiteral("select n, texto from numeros where n < 0"));
    q.open();
    QueryTableModel model;
    model.setQuery(&q);
    QCOMPARE(model.rowCount(), 0);
    // The columns come from the open query, not from its rows, so an empty result still has both.
    QCOMPARE(model.columnCount(), 2);
    QVERIFY(!model.canFetchMore());

    // A query that is not open is refused rather than shown as empty.
    q.close();
    QVERIFY_THROWS_EXCEPTION(QueryUsageError, model.setQuery(&q));
}

void tst_QueryTableModel::queryClosedBehindTheModel() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 40));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(QStringLiteral("select n from numeros order by n"));
    q.open();
    QueryTableModel model;
    model.setBatchSize(10);
    model.setQuery(&q);
    QCOMPARE(model.rowCount(), 10);

    // The database closes its datasets (the host took its connection back).
    db.releaseHandle();
    // Releasing the handle closed q without a call to q.close(), and the model was not told.
    QVERIFY(!q.active());
    // Must neither throw nor add rows, although 30 of the 40 were never read.
    model.fetchMore();
    QCOMPARE(model.rowCount(), 10);
    QVERIFY(!model.canFetchMore());
    // Rows already read stay available after the query closes: row 9 still gives n = 10.
    QCOMPARE(model.value(9, 0).toInt(), 10);
}

void tst_QueryTableModel::reopenedQuery() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 30));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(QStringLiteral("select n from numeros order by n"));
    q.open();
    QueryTableModel model;
    // 30 is not a multiple of 7, so the last batch is a short one: four of 7, then 2.
    model.setBatchSize(7);
    model.setQuery(&q);
    model.fetchUpTo(30);
    QCOMPARE(model.rowCount(), 30);

    q.setSql(QStringLiteral("select n from numeros where n > 25 order by n desc"));
    q.open();
    // Created after the first setQuery(), so the one reset counted belongs to the second. The same
    // Query object must still be taken as a new result.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setQuery(&q);
    QCOMPARE(reset.count(), 1);
    model.fetchUpTo(100);
    // The five new rows, 30 down to 26, replace the old thirty rather than following them.
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.value(0, 0).toInt(), 30);
    QCOMPARE(model.value(4, 0).toInt(), 26);
}

void tst_QueryTableModel::readsBatchesFromTheServer() {
    // A query read in batches: values of every kind bound (a name used twice once), every
    // row once and in order across batch boundaries, no way back past the first batch.
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createNumbers(s, 1000));
    s.exec(QStringLiteral("create table datas (n integer, dia date, nota varchar(20))"));
    s.exec(QStringLiteral("insert into datas values (1, '2024-03-05', 'it''s'), "
                          "(2, '2024-03-06', null)"));
    Database db(QStringLiteral("grade"));
    db.adoptHandle(s.db());
    Query q(db);
    q.setFetchBatch(64);
    // The left join keeps every row of numeros, and only n = 1 finds a match in datas. The cast
    // gives the server a type for a parameter that is merely tested for null.
    q.setSql(QStringLiteral(
        "select r.n, r.texto, d.nota from numeros r "
        "left join datas d on d.n = r.n and d.dia = :dia and d.nota = :nota "
        "where r.n > :min and r.n <= :max and r.n * 1.0 > :fracao "
        "and r.texto like :padrao and (cast(:nulo as integer) is null or r.n = :nulo) "
        "order by r.n"));
    q.paramByName(QStringLiteral("dia")).setAsDate(QDate(2024, 3, 5));
    q.paramByName(QStringLiteral("nota")).setAsString(QStringLiteral("it's"));
    q.paramByName(QStringLiteral("min")).setAsInteger(0);
    // 640 is exactly ten batches of 64, so the result ends on a batch boundary.
    q.paramByName(QStringLiteral("max")).setAsInteger(640);
    q.paramByName(QStringLiteral("fracao")).setAsFloat(0.5);
    q.paramByName(QStringLiteral("padrao")).setAsString(QStringLiteral("linha %"));
    // Bound as null, which makes the "is null" branch true for every row. Without that branch, r.n
    // = null would drop them all.
    q.paramByName(QStringLiteral("nulo")).clear();
    q.open();

    QueryTableModel model;
    model.setBatchSize(64);
    model.setQuery(&q);
    QCOMPARE(model.rowCount(), 64);
    model.fetchUpTo(100000);
    QCOMPARE(model.rowCount(), 640);
    for (int row = 0; row < 640; ++row)
        QCOMPARE(model.value(row, 0).toInt(), row + 1);
    QCOMPARE(model.value(0, 2).toString(), QStringLiteral("it's"));
    // datas has a row for n = 2, but its date and null nota fail the join conditions, so the
    // column is null.
    QVERIFY(model.value(1, 2).isNull());
    if (backend == korva::db::Backend::PostgreSQL) {
        // Forward only once past the first batch; the count is not known without reading.
        QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.first());
        QVERIFY_THROWS_EXCEPTION(QueryUsageError, q.recordCount());
    }
    // Here the model is cleared while its query is still open; queryClosedBehindTheModel() covers
    // the opposite order.
    model.clear();
    q.close();
}

void tst_QueryTableModel::displayText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << QString();
    // A null that carries a type must give the same empty text as an invalid QVariant.
    QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << QString();
    QTest::newRow("whole double") << QVariant(2.0) << QStringLiteral("2");
    QTest::newRow("fraction") << QVariant(61.75) << QStringLiteral("61.75");
    // Too large for 32 bits, so a narrowing conversion would show; no grouping or exponent is
    // expected either.
    QTest::newRow("integer") << QVariant(qint64(1234567890123)) << QStringLiteral("1234567890123");
    QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << QStringLiteral("05/03/2024");
    // A time of exactly 00:00 is left out, so the text equals that of a plain date.
    QTest::newRow("midnight") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0)))
                              << QStringLiteral("05/03/2024");
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(8, 30, 1)))
                               << QStringLiteral("05/03/2024 08:30:01");
    QTest::newRow("text") << QVariant(QStringLiteral("Açougue")) << QStringLiteral("Açougue");
}

void tst_QueryTableModel::displayText() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(QueryTableModel::displayText(value), text);
}

QTEST_GUILESS_MAIN(tst_QueryTableModel)
#include "tst_querytablemodel.moc"
