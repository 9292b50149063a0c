// A sorted lookup read a screen at a time by key gives the rows of a full ORDER BY: in the
// same order of the sort column, each row once, whatever the nulls, ties, copies of whole
// rows, accents and direction; through the dialog, scrolling to the end and a search on
// the sorted rows, on both backends.

#include <TestBackends.h>
#include <WhenModal.h>

#include <db/Database.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/ExceptionRoute.h>
#include <lookup/PesquisaGlobal5.h>
#include <lookup/SortedPages.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using korva::db::Database;
using korva::db::Query;
using korva::db::QueryTableModel;
using korva::lookup::SortedPages;
using korva::lookup::TF_PesquisaGlobal5;
using korva::test::ScratchDatabase;

namespace {

// The quoted aliases keep their case on PostgreSQL, and fullSort quotes the column name again, so
// the spelling must match kColumns exactly.
const QString kSql = QStringLiteral(
    "select nome as \"Nome\", grupo as \"Grupo\", dia as \"Dia\", peso as \"Peso\" from gado");
// These are the aliases of kSql in select order. The tests use one index both for a name here and
// for a cell of a row, so the two lists must change together.
const QStringList kColumns{QStringLiteral("Nome"), QStringLiteral("Grupo"), QStringLiteral("Dia"),
                           QStringLiteral("Peso")};

// Rows with nulls in every column, ties, names that differ by accents and case only, and
// whole rows repeated more often than a page holds.
void createCattle(ScratchDatabase& s) {
    // The columns carry no key, so nothing in the table tells two equal rows apart; a pager has to
    // count copies instead of relying on a unique value.
    s.exec(QStringLiteral("create table gado (nome varchar(40), grupo integer, dia date, "
                          "peso numeric(8,2))"));
    s.exec(QStringLiteral(
        "insert into gado values "
        "('Água', 1, '2026-01-05', 10.5), ('agua', 1, null, 10.5), "
        "('Ávila', null, '2026-01-05', null), (null, 2, '2026-01-01', 3.25), "
        "(null, null, null, null), ('Zé', 2, '2026-02-01', 3.25), "
        "('ábaco', 3, '2026-01-05', 7), ('abc', 3, null, 7), ('', 2, '2026-01-01', 0), "
        "('Boi', 2, '2026-01-01', 3.25), ('boi', null, '2026-03-01', -1), "
        "('Boi', 2, '2026-01-01', 3.25), (null, null, null, null)"));
    // Each pass doubles the rows with grupo 2 or null. Of the 13 rows inserted, 9 match, so three
    // passes give 9 * 8 + 4 = 76 rows. The all-null row and the 'Boi' row each started twice and
    // end up 16 times, four full pages of the larger page size.
    for (int i = 0; i < 3; ++i)
        s.exec(QStringLiteral("insert into gado select * from gado where grupo = 2 or grupo "
                              "is null"));
}

// Flattens a row to one string so that rows can be compared and sorted as text. Null gets its own
// mark because toString() would turn it into the same empty text as the row whose name is ''.
QString rowText(const QVariantList& row) {
    QStringList cells;
    for (const QVariant& v : row)
        cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    return cells.join(u'|');
}

// Every row of an open query, read to its end.
QList<QVariantList> readAll(Query& q) {
    // Works from the current position to the end and leaves the query there, so it suits a query
    // that has just been opened.
    QList<QVariantList> rows;
    for (; !q.eof(); q.next()) {
        QVariantList row;
        for (int c = 0; c < q.fieldCount(); ++c)
            row << q.field(c).value();
        rows << row;
        if (q.isEmpty())
            break;
    }
    return rows;
}

// The rows of `sql` sorted as a whole by `column`.
QList<QVariantList> fullSort(Database& db, const QString& sql, const QString& column,
                             bool descending) {
    // The reference answer: the backend itself sorts the wrapped statement in one go. The
    // three-argument arg() fills the places in a single pass, so text inside sql, such as the % of
    // a LIKE pattern, is not taken for a place to fill.
    Query q(db);
    q.setSql(QStringLiteral("select * from (%1) t order by \"%2\"%3")
                 .arg(sql, column, descending ? QStringLiteral(" desc") : QString()));
    q.open();
    // An empty result is answered here, since readAll tests isEmpty() after it has already added a
    // row.
    return q.isEmpty() ? QList<QVariantList>() : readAll(q);
}

// The same rows in the same order of the sort column, each as often as in `expected`.
void compareRows(const QList<QVariantList>& got, const QList<QVariantList>& expected,
                 int sortColumn) {
    // Ties may come in a different order from the two reads, so rows are not compared position by
    // position. The sort column is compared in sequence, then whole rows as sorted lists, where a
    // lost or doubled copy shows up. A failed QCOMPARE leaves this helper, not the calling test,
    // though the failure is still recorded.
    QCOMPARE(got.size(), expected.size());
    QStringList gotKeys, expectedKeys, gotRows, expectedRows;
    for (const QVariantList& r : got) {
        gotKeys << rowText({r.value(sortColumn)});
        gotRows << rowText(r);
    }
    for (const QVariantList& r : expected) {
        expectedKeys << rowText({r.value(sortColumn)});
        expectedRows << rowText(r);
    }
    QCOMPARE(gotKeys, expectedKeys);
    gotRows.sort();
    expectedRows.sort();
    QCOMPARE(gotRows, expectedRows);
}

// Finds the grid by its object name. The result is used without a null check, so renaming the
// widget in the dialog breaks these tests at the first use.
QTableView* grid(const QWidget& f) {
    return f.findChild<QTableView*>(QStringLiteral("DBGrid1"));
}

// Reads what the model has loaded so far, not what the query could still give; a caller that wants
// every row must scroll to the end first.
QList<QVariantList> gridRows(const QWidget& f) {
    QAbstractItemModel* m = grid(f)->model();
    QList<QVariantList> rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->data(m->index(r, c), Qt::EditRole);
        rows << row;
    }
    return rows;
}

} // namespace

// The pager is first tested alone against a model, then through the dialog. Qt Test pairs a slot
// with the one of the same name ending in _data and runs it once for each row that one adds; the
// json test has no such partner and picks its backend itself.
class tst_SortedPages : public QObject {
    Q_OBJECT

    QStringList m_errors;

private Q_SLOTS:
    // Exceptions that reach the application's handler would otherwise go unseen by the test that
    // caused them. Their messages are collected in m_errors, which init() empties before each run
    // and the dialog tests compare with an empty list.
    void initTestCase() {
        korva::forms::setApplicationExceptionHandler(
            [this](QObject*, const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    void init() { m_errors.clear(); }

    void pagesGiveTheFullSort_data();
    void pagesGiveTheFullSort();
    void dialogScrollsAndSearchesTheSortedRows_data() { korva::test::addBackendRows(); }
    void dialogScrollsAndSearchesTheSortedRows();
    void columnWithoutOrderIsSortedAsAWhole();
};

// Each backend gets 4 columns * 2 directions * 2 page sizes = 16 runs. With a page of one row,
// every page boundary inside the 16 equal copies of a row falls between two identical rows, the
// hardest place to resume from.
void tst_SortedPages::pagesGiveTheFullSort_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<int>("pageRows");
    for (korva::db::Backend b : korva::test::allBackends())
        for (int c = 0; c < kColumns.size(); ++c)
            for (bool descending : {false, true})
                for (int page : {1, 4})
                    korva::test::newBackendRow(b, QStringLiteral("%1 %2 page %3")
                                                      .arg(kColumns.at(c))
                                                      .arg(descending ? "desc" : "asc")
                                                      .arg(page))
                        << c << descending << page;
}

void tst_SortedPages::pagesGiveTheFullSort() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(int, sortColumn);
    QFETCH(bool, descending);
    QFETCH(int, pageRows);
    QVERIFY_THROWS_NO_EXCEPTION(createCattle(s));
    Database db;
    db.adoptHandle(s.db());

    Query q(db);
    q.setFetchBatch(pageRows);
    // The query, the pager and the model all get the same page size, so a batch of the model
    // corresponds to a page of the pager. The first page must be open before the model takes the
    // query.
    SortedPages pages({kSql}, kColumns, sortColumn, descending, pageRows);
    pages.openFirst(q);
    QueryTableModel model;
    model.setBatchSize(pageRows);
    int pagesOpened = 1;
    // The model calls this when a page runs out; the pager reopens the same query on the next page
    // and returns how many rows to skip, or no value at the end. The lambda holds q and pages by
    // reference, which works because they are declared before the model and so outlive it.
    model.setQuery(&q, [&](const QueryTableModel::PageEnd& end) {
        const std::optional<int> skip = pages.openNext(q, end);
        // The condition asks whether the optional holds a value, not whether that value is
        // nonzero: a page opened with a skip of 0 counts as well.
        pagesOpened += skip ? 1 : 0;
        return skip;
    });
    // The limit turns a pager that keeps handing out pages into a failure of the next check
    // instead of a test that hangs. Even one row at a time, 76 rows stay far below 1000 steps.
    for (int i = 0; i < 1000 && model.canFetchMore(); ++i)
        model.fetchMore();
    QVERIFY(!model.canFetchMore());
    QList<QVariantList> got;
    for (int r = 0; r < model.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.value(r, c);
        got << row;
    }
    compareRows(got, fullSort(db, kSql, kColumns.at(sortColumn), descending), sortColumn);
    // Read a page at a time, not as a whole.
    QVERIFY(pagesOpened > model.rowCount() / pageRows / 2);
}

void tst_SortedPages::dialogScrollsAndSearchesTheSortedRows() {
    // More rows than three screens: ties, nulls and accents in the sorted column; the title
    // click, Ctrl+End to the last row, the last row picked; then a search on the sorted rows.
    KORVA_SCRATCH_DATABASE(s);
    s.exec(QStringLiteral("create table gado (nome varchar(40), grupo integer, dia date, "
                          "peso numeric(8,2))"));
    // The cases are tried in order: n = 55 divides by 11 and is null although it also divides by
    // 5, n = 10 gives 'Água 3', n = 12 gives 'item 12'. Few distinct names over 2000 rows make
    // long ties, and dia is null throughout.
    s.exec(QStringLiteral(
        "insert into gado with recursive r(n) as (select 1 union all select n + 1 from r "
        "where n < 2000) select case when n % 11 = 0 then null when n % 5 = 0 then 'Água ' || "
        "(n % 7) else 'item ' || (n % 37) end, n % 3, null, n % 13 from r"));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    QList<QVariantList> sorted, searched;
    QStringList lines;
    QVariant lastShown;
    QVariant value;
    {
        // The driver has to exist before Open is called, because the callback does its work while
        // Open is still running. Results are copied into the outer variables for checking after
        // the dialog has closed.
        const korva::test::WhenModal driver(korva::test::WhenModal::is(&f), [&](QWidget*) {
            QTableView* g = grid(f);
            QHeaderView* titles = g->horizontalHeader();
            // Section 0 is the Nome column. The header receives its mouse events on its viewport,
            // so the click is given in viewport coordinates, just inside the section's left edge.
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                              QPoint(titles->sectionViewportPosition(0) + 4, titles->height() / 2));
            // Each Ctrl+End can bring in more rows and so move the end further down, hence the
            // repetition. If 100 presses were not enough, the row count compared later would
            // differ.
            for (int i = 0; i < 100 && g->model()->canFetchMore(QModelIndex()); ++i)
                QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
            sorted = gridRows(f);
            // Taken before the search below, so that the ORDER BY checked at the end is the one
            // the title click produced.
            lines = f.statementLines();

            f.findChild<QRadioButton*>(QStringLiteral("RadioMaiuscula"))->setChecked(true);
            auto* ops = f.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
            ops->setCurrentIndex(ops->findText(QStringLiteral("Iniciado")));
            auto* edit = f.findChild<QLineEdit*>(QStringLiteral("Word_Search"));
            edit->setText(QStringLiteral("item 1"));
            QTest::keyClick(edit, Qt::Key_Return);
            // The search gives a new result that again arrives in parts, so it is scrolled to its
            // end before its rows are read and its last one picked.
            for (int i = 0; i < 100 && g->model()->canFetchMore(QModelIndex()); ++i)
                QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
            searched = gridRows(f);
            g->setCurrentIndex(g->model()->index(g->model()->rowCount() - 1, 0));
            lastShown = g->model()->data(g->currentIndex(), Qt::EditRole);
            f.findChild<QToolButton*>(QStringLiteral("B_OK"))->click();
        });
        value = f.Open(kSql, 1, 1, 1, korva::lookup::pgWordSearch, {});
        QVERIFY(!driver.leftOpen);
    }
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(lines.constLast(), QStringLiteral("ORDER BY \"Nome\""));
    compareRows(sorted, fullSort(db, kSql, QStringLiteral("Nome"), false), 0);
    // The same filter written by hand. It matches the 'item' names whose n % 37 is 1 or 10 to 19,
    // such as 'item 1' and 'item 14'; none of the matches has a null name.
    const QString filtered = kSql + QStringLiteral(" where upper(nome) like 'ITEM 1%'");
    compareRows(searched, fullSort(db, filtered, QStringLiteral("Nome"), false), 0);
    QVERIFY(searched.size() > 256);
    QCOMPARE(value, lastShown);
    // Ties the value Open returned to the last row of the sorted search, as well as to the cell
    // that was current when B_OK was clicked.
    QCOMPARE(value, searched.constLast().constFirst());
}

void tst_SortedPages::columnWithoutOrderIsSortedAsAWhole() {
    // A json column has no order on PostgreSQL, so the key over every column cannot be used;
    // the title click still sorts, as a whole.
    KORVA_SKIP_UNLESS_AVAILABLE(korva::db::Backend::PostgreSQL);
    korva::test::ScratchDatabase s(korva::db::Backend::PostgreSQL);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    // The four names are distinct, one of them null, so the order by name leaves no ties and can
    // be compared position by position.
    s.exec(QStringLiteral("create table gado (nome varchar(40), ficha json)"));
    s.exec(QStringLiteral("insert into gado values ('Boi', '{\"a\": 1}'), ('Água', null), "
                          "(null, '[]'), ('abc', '{}')"));
    Database db;
    db.adoptHandle(s.db());
    const QString sql = QStringLiteral("select nome as \"Nome\", ficha as \"Ficha\" from gado");

    TF_PesquisaGlobal5 f;
    QList<QVariantList> sorted;
    {
        const korva::test::WhenModal driver(korva::test::WhenModal::is(&f), [&](QWidget*) {
            QHeaderView* titles = grid(f)->horizontalHeader();
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                              QPoint(titles->sectionViewportPosition(0) + 4, titles->height() / 2));
            // Read without scrolling: the four rows must already be loaded after the title click,
            // and the size comparison below would show if they were not.
            sorted = gridRows(f);
            f.findChild<QToolButton*>(QStringLiteral("B_Cancela"))->click();
        });
        f.Open(sql, 1, 1, 1, korva::lookup::pgWordSearch, {});
        QVERIFY(!driver.leftOpen);
    }
    QCOMPARE(m_errors, QStringList());
    Query q(db);
    // Only the names are compared row by row; the cast merely lets the json column be read as
    // text. The sizes are compared first, so sorted.at(r) stays within its list.
    q.setSql(QStringLiteral("select nome, ficha::text from gado order by nome"));
    q.open();
    const QList<QVariantList> expected = readAll(q);
    QCOMPARE(sorted.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        QCOMPARE(rowText({sorted.at(r).value(0)}), rowText({expected.at(r).value(0)}));
}

QTEST_MAIN(tst_SortedPages)
#include "tst_sortedpages.moc"
