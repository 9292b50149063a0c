// TF_PesquisaGlobal5 on both backends, driven as a user drives it: the modal dialog is run
// by Open() and worked from a timer inside its event loop.

#include <TestBackends.h>
#include <WhenModal.h>

#include <DbSchema.h>
#include <DemoData.h>
#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <forms/ExceptionRoute.h>
#include <lookup/PesquisaGlobal5.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <libpq-fe.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

using korva::db::Backend;
using korva::db::Database;
using korva::db::DbError;
using korva::lookup::pgSingle;
using korva::lookup::pgStyle;
using korva::lookup::pgWordSearch;
using korva::lookup::TF_PesquisaGlobal5;
using korva::test::ScratchDatabase;

namespace {

// Base statement of the tests that run on empresa_teste's three columns. The aliases are the names
// the dialog lists and sorts by, and the arguments of Open() count columns from 1: 1 is Código, 2
// Razão Social, 3 Cidade. The line break is deliberate content too: stateKeptBetweenCalls()
// expects the whole text back as one entry of statementLines().
const QString kSql =
    QStringLiteral("select codigo as \"Código\", razao as \"Razão Social\", cidade as \"Cidade\"\n"
                   "  from empresa_teste");

// Five companies whose codes serve as the expected results. The first row tells which sort is in
// force: by code it is 1, by name 3 (Açougue Central), by town 5 (Bagé). Two names begin with
// "Frigor", so a search for that text finds several rows and leaves the dialog open. A changed or
// added row shifts the counts expected throughout the tests.
void createCompanies(ScratchDatabase& s) {
    s.exec(QStringLiteral("create table empresa_teste (codigo integer, razao varchar(80), "
                          "cidade varchar(40))"));
    // The doubled quote is SQL's way to write one apostrophe, so company 4 is stored as D'Ávila
    // Carnes. It is the only name with an apostrophe, which is why the quote searches expect
    // exactly company 4.
    s.exec(QStringLiteral("insert into empresa_teste values "
                          "(1, 'Frigorífico Boa Vista', 'Xanxerê'), "
                          "(2, 'Frigorífico Bom Jesus', 'Barretos'), "
                          "(3, 'Açougue Central', 'Campo Grande'), "
                          "(4, 'D''Ávila Carnes', 'Lins'), "
                          "(5, 'Carnes do Sul', 'Bagé')"));
}

// Names that hold a backslash or a percent sign, for the rows that search for them.
void addPatternCompanies(ScratchDatabase& s) {
    // Each doubled backslash is one backslash once the C++ literal is read, and the SQL literal
    // has to keep it as it is. Company 7 therefore ends in a backslash while company 8 has one
    // followed by more letters; the rows searching for a backslash plus a wildcard rest on that
    // difference.
    s.exec(QStringLiteral("insert into empresa_teste values "
                          "(6, '100% Boi', 'Lins'), "
                          "(7, 'Frig\\', 'Lins'), "
                          "(8, 'Boi\\Vaca', 'Lins')"));
}

// Arguments for Open() with defaults that suit most tests, which change just the fields they are
// about. Column numbers start at 1 and follow the select list, a hidden key column included.
// defaultOperator 1 is the entry "Iniciado", as stateKeptBetweenCalls() checks.
struct OpenArgs {
    QString sql = kSql;
    int resultField = 1;
    int defaultField = 2;
    int defaultOperator = 1;
    pgStyle style = pgWordSearch;
    // Sorting by code makes company 1 the first row, so grid row r holds company r + 1 until
    // something searches or sorts. Tests that look at sorting itself clear this field to start
    // without an ORDER BY.
    QString orderField = QStringLiteral("Código");
};

// What one modal run gave back. There is no field for an exception: one thrown by Open() passes
// through runOpen() to the test, and no Outcome is produced.
struct Outcome {
    QVariant value;
    bool ran = false;      // the steps ran while the dialog was shown
    bool leftOpen = false; // the steps left the dialog open and it had to be closed
};

// Runs Open() and, once the dialog is shown, `steps`. A dialog the steps leave open is
// closed (WhenModal), so that no test hangs.
Outcome runOpen(TF_PesquisaGlobal5& f, const OpenArgs& a, const std::function<void()>& steps) {
    Outcome out;
    {
        // Has to exist before Open() is called, because Open() blocks in its own event loop until
        // the dialog closes and the steps can only run from inside that loop. The captures are by
        // reference, which holds because the driver ends with this block, before `out` and `steps`
        // do.
        const korva::test::WhenModal driver(korva::test::WhenModal::is(&f), [&](QWidget*) {
            // Keys go to the active window, as a user's would.
            f.activateWindow();
            // The steps run even when the window did not become active in time; a test that
            // depends on activation has to check `ran` itself.
            out.ran = QTest::qWaitForWindowActive(&f);
            steps();
        });
        // Returns only after the dialog has closed, so the variables the steps filled in are final
        // by the time runOpen() returns.
        out.value =
            f.Open(a.sql, a.resultField, a.defaultField, a.defaultOperator, a.style, a.orderField);
        // Read after Open(), when the driver knows how the dialog ended, and inside the block,
        // while the driver still exists.
        out.leftOpen = driver.leftOpen;
    }
    return out;
}

// Finds a widget or action of the dialog by object name and type, at any depth. A wrong name or a
// wrong type ends the whole test program through qFatal(), so callers use the result without a
// null check.
template <typename T> T* child(const QWidget& f, const char* name) {
    T* w = f.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QTableView* grid(const QWidget& f) {
    return child<QTableView>(f, "DBGrid1");
}

// Counts the rows the model has loaded, not the rows the statement would give. On the large tables
// it grows while the grid scrolls; on the company table a plain count is enough.
int rows(const QWidget& f) {
    return grid(f)->model()->rowCount();
}

// Reads the edit value rather than the display text, so a number converts back with toInt(). Row
// and column count from 0, and a hidden key column counts as well.
QVariant cell(const QWidget& f, int row, int column) {
    QAbstractItemModel* m = grid(f)->model();
    return m->data(m->index(row, column), Qt::EditRole);
}

// Types `text` with a case option and an operator and presses Enter in the search edit.
void typeAndSearch(const QWidget& f, const QString& text, const char* option = "RadioMaiuscula",
                   const QString& op = QStringLiteral("Iniciado")) {
    // Option, operator and text are set before the key goes out, because Enter searches at once
    // with whatever is selected then. When the call returns, the search is over and, if it found
    // one row, the dialog is already closed. findText() gives -1 for an operator the list lacks
    // and so clears the selection; unknownOperatorRefused() adds its operator to the list first
    // for that reason.
    child<QRadioButton>(f, option)->setChecked(true);
    auto* ops = child<QComboBox>(f, "ComboBox2");
    ops->setCurrentIndex(ops->findText(op));
    auto* edit = child<QLineEdit>(f, "Word_Search");
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// `column` counts from 0, unlike the arguments of Open(). The point lies 4 pixels inside the
// title's left edge at half height, in the coordinates of the header's viewport, which is the
// widget that gets the mouse events.
void clickTitle(const QWidget& f, int column) {
    QHeaderView* titles = grid(f)->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(column) + 4, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
}

void cancel(const QWidget& f) {
    child<QToolButton>(f, "B_Cancela")->click();
}

// Rows 1..count of "muitos": n, a name, a town (every thousandth one "Xanxerê <n>") and a
// 200-character payload, so that the rows dominate what comes over the wire.
void createMany(ScratchDatabase& s, int count) {
    s.exec(QStringLiteral("create table muitos (n integer, nome varchar(30), cidade varchar(30), "
                          "carga varchar(200))"));
    // The recursive query counts from 1 to `count`. Names run against the numbers: with 5000 rows,
    // n 1 is 'item 5000' and n 5000 is 'item 1', so a sort by name visibly changes the first row.
    // arg() fills in every %1 at once; the blank in "n % 1000" keeps it from reading a place
    // marker there. With 5000 rows, five towns get the name Xanxerê.
    s.exec(QStringLiteral("insert into muitos with recursive r(n) as (select 1 union all "
                          "select n + 1 from r where n < %1) select n, 'item ' || (%1 + 1 - n), "
                          "case when n % 1000 = 0 then 'Xanxerê ' || n else 'Cidade' end, "
                          "substr('%2', 1, 200) from r")
               .arg(count)
               .arg(QString(200, u'x')));
}

// Column 3 is the town that scrollSearchSortAndAccept() searches. The payload column is selected
// so that each fetched row costs at least 200 bytes on the wire, which makes the transfer
// measurable.
const QString kManySql = QStringLiteral(
    "select n as \"Número\", nome as \"Nome\", cidade as \"Cidade\", carga as \"Carga\" "
    "from muitos");

// Bytes received so far on a PostgreSQL session's socket.
qint64 bytesReceived(const QSqlDatabase& db) {
    // For PostgreSQL the driver's handle is a variant holding a PGconn pointer, so constData() is
    // a pointer to that pointer and is dereferenced once. Call this only for a session of that
    // driver; the cast checks nothing.
    const QVariant h = db.driver()->handle();
    PGconn* conn = *static_cast<PGconn* const*>(h.constData());
    tcp_info info{};
    socklen_t size = sizeof info;
    // TCP_INFO is a Linux socket option and needs a TCP connection; over a local socket the call
    // fails and gives -1, which the caller has to rule out. The counter covers the whole life of
    // the connection, so only the difference between two readings says anything.
    if (getsockopt(PQsocket(conn), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return static_cast<qint64>(info.tcpi_bytes_received);
}

// The cursors open on a PostgreSQL session; 0 on SQLite.
int openCursors(QSqlDatabase& db) {
    // pg_cursors lists the cursors of the asking session only. The question must therefore go over
    // the very connection the dialog uses; from another connection the dialog's cursor would not
    // show.
    if (db.driverName() != QLatin1String("QPSQL"))
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from pg_cursors")) || !q.next())
        qFatal("pg_cursors: %s", qPrintable(q.lastError().text()));
    return q.value(0).toInt();
}

// Pixels of `area` (widget coordinates) that stand out from its top-left pixel: the
// strokes of a text drawn on a plain background.
int inkIn(const QImage& picture, const QRect& area) {
    // The area comes in widget coordinates, the picture in device pixels. At a ratio of 2, a
    // widget point (10, 5) is picture pixel (20, 10); without scaling, the wrong part of the
    // picture would be counted.
    const qreal scale = picture.devicePixelRatio();
    const QRect px(QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                   QPoint(qRound(area.right() * scale), qRound(area.bottom() * scale)));
    // The top-left pixel stands for the background, so the area has to start on a spot free of
    // text and lines.
    const int background = qGray(picture.pixel(px.topLeft()));
    // A pixel counts when its grey value is more than 64 away from the background in either
    // direction, so light text on a dark selection is found as well as dark on light. On a
    // background of 255, a pixel of 190 counts and one of 191 does not.
    int ink = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - background) > 64;
    return ink;
}

// Expects a query that yields a number in its first row. A failed statement or an empty result
// ends the program, so a returned 0 really is a count of 0.
int count(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toInt();
}

} // namespace

// Qt Test runs each slot once per row of its _data function. The tests build their own scratch
// database and dialog; the one thing they share through the object is m_errors.
class tst_PesquisaGlobal5 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void search_data();
    void search();
    // Tests that differ only by backend take their rows from addBackendRows() right here; those
    // with further columns define their _data function below.
    void severalRowsLeaveTheFirstCurrent_data() { korva::test::addBackendRows(); }
    void severalRowsLeaveTheFirstCurrent();
    void cancelReturnsNull_data();
    void cancelReturnsNull();
    void keyboardAndDoubleClick_data() { korva::test::addBackendRows(); }
    void keyboardAndDoubleClick();
    void rowIdFirstColumn_data() { korva::test::addBackendRows(); }
    void rowIdFirstColumn();
    void trimmedOrderField_data() { korva::test::addBackendRows(); }
    void trimmedOrderField();
    void searchAfterSortAndSortAfterSearch_data() { korva::test::addBackendRows(); }
    void searchAfterSortAndSortAfterSearch();
    void f3_data();
    void f3();
    void columnNameWithDoubleQuote_data() { korva::test::addBackendRows(); }
    void columnNameWithDoubleQuote();
    void rowIndicatorMarksTheCurrentRow_data() { korva::test::addBackendRows(); }
    void rowIndicatorMarksTheCurrentRow();
    void resultColumnOutOfRange_data() { korva::test::addBackendRows(); }
    void resultColumnOutOfRange();
    void failingStatement_data() { korva::test::addBackendRows(); }
    void failingStatement();
    void rejectedSearch_data() { korva::test::addBackendRows(); }
    void rejectedSearch();
    void unknownOperatorRefused_data() { korva::test::addBackendRows(); }
    void unknownOperatorRefused();
    void stateKeptBetweenCalls_data() { korva::test::addBackendRows(); }
    void stateKeptBetweenCalls();
    void largeTableOpensAtOnce_data() { korva::test::addBackendRows(); }
    void largeTableOpensAtOnce();
    void openTransfersOneBatch_data();
    void openTransfersOneBatch();
    void scrollSearchSortAndAccept_data();
    void scrollSearchSortAndAccept();
    void screenshotAfterSearch();

private:
    // Messages the application's exception handler received since init(). An error raised in an
    // event handler while the dialog runs ends up here rather than in Open()'s caller, so a test
    // that ignores this list would not notice it.
    QStringList m_errors;
};

void tst_PesquisaGlobal5::initTestCase() {
    // Installed once for the whole run. The handler keeps `this`, so it must not be called after
    // the test object is gone.
    korva::forms::setApplicationExceptionHandler(
        [this](QObject*, const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
}

void tst_PesquisaGlobal5::init() {
    // Runs before each data row too, so an error expected in one row cannot count against the
    // next.
    m_errors.clear();
}

// Qt Test calls this after a failed test as well, so a leftover is reported with the row that
// caused it.
void tst_PesquisaGlobal5::cleanup() {
    // No dialog may outlive its test, and no hourglass may stay behind.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_PesquisaGlobal5::search_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");     // rows the search leaves (1: the dialog closed)
    QTest::addColumn<int>("company");   // returned when one row was found
    QTest::addColumn<bool>("patterns"); // with the names of addPatternCompanies
    for (Backend b : korva::test::allBackends()) {
        // `company` matters only when `found` is 1; the other rows pass 0 there. `patterns` adds
        // companies 6 to 8 and stays off by default, because they would change the counts of
        // ordinary rows such as "not equal".
        auto row = [b](const char* tag, const char* option, const char* op, const QString& text,
                       int found, int company, bool patterns = false) {
            korva::test::newBackendRow(b, QLatin1String(tag))
                << QString::fromLatin1(option) << QString::fromUtf8(op) << text << found << company
                << patterns;
        };
        // The typed text becomes FRIGOR and is compared with the raised names, which gives both
        // Frigorífico companies.
        row("upper, plain letters", "RadioMaiuscula", "Iniciado", "frigor", 2, 0);
        // The stored name has a small í, so this match shows that the raising of the column covers
        // accented letters too.
        row("upper, accented capitals", "RadioMaiuscula", "Iniciado",
            QStringLiteral("FRIGORÍFICO BOA"), 1, 1);
        // Only a to z are raised: a typed í stays small and cannot match the folded name.
        row("upper keeps accented small letters", "RadioMaiuscula", "Iniciado",
            QStringLiteral("frigorífico boa"), 0, 0);
        // The same rule in the other direction: the typed A becomes small but the capital Ç stays,
        // giving "aÇougue c", which the lowered name "açougue central" does not start with. The
        // next row types a small ç and finds company 3.
        row("lower", "RadioMinuscula", "Iniciado", QStringLiteral("AÇOUGUE c"), 0, 0);
        row("lower, accent typed small", "RadioMinuscula", "Iniciado", QStringLiteral("Açougue C"),
            1, 3);
        row("identical, other case", "RadioIdentico", "Iniciado", "frigor", 0, 0);
        row("identical", "RadioIdentico", "Iniciado", "Frigor", 2, 0);
        row("ending", "RadioMaiuscula", "Finalizado", "sul", 1, 5);
        row("containing", "RadioMaiuscula", "Contendo", "vista", 1, 1);
        row("blanks trimmed", "RadioMaiuscula", "Contendo", "  vista \t", 1, 1);
        // The underscore stands for the blank in "Boa Vista".
        row("underscore is one character", "RadioIdentico", "Contendo", "Boa_Vista", 1, 1);
        row("star is a star", "RadioIdentico", "Contendo", "*", 0, 0);
        row("equal", "RadioIdentico", "=", "Carnes do Sul", 1, 5);
        // Compares as text: Açougue Central is the only name that sorts before "B".
        row("less", "RadioIdentico", "<", "B", 1, 3);
        // Four of the five companies remain, all but Carnes do Sul, whose raised name equals the
        // text.
        row("not equal", "RadioMaiuscula", "<>", "CARNES DO SUL", 4, 0);
        row("single quote", "RadioIdentico", "Iniciado", QStringLiteral("D'Á"), 1, 4);
        row("quote alone", "RadioMaiuscula", "Contendo", "'", 1, 4);
        // The whole text, quotes included, is looked for inside the names, and none holds it. If
        // one of its quotes ended the SQL literal, the rest would be read as a condition that is
        // true for all rows and the count would not be 0.
        row("quote breaking out", "RadioMaiuscula", "Contendo", "' or '1'='1", 0, 0);
        // A backslash is a character like any other; % and _ stay wildcards.
        row("backslash alone", "RadioIdentico", "Contendo", "\\", 2, 0, true);
        // A backslash followed by anything, even nothing: companies 7 and 8. The row below asks
        // for exactly one character after the backslash, which leaves only company 8, since the
        // name of 7 ends there.
        row("backslash and percent", "RadioIdentico", "Contendo", "\\%", 2, 0, true);
        row("backslash and underscore", "RadioIdentico", "Contendo", "\\_", 1, 8, true);
        row("trailing backslash", "RadioMaiuscula", "Finalizado", "frig\\", 1, 7, true);
        row("trailing backslash, starting", "RadioMaiuscula", "Iniciado", "frig\\", 1, 7, true);
        // The % matches the "00% " between the 1 and "Boi" in "100% Boi".
        row("percent stays a wildcard", "RadioIdentico", "Contendo", "1%Boi", 1, 6, true);
    }
}

void tst_PesquisaGlobal5::search() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, option);
    QFETCH(QString, op);
    QFETCH(QString, text);
    QFETCH(int, found);
    QFETCH(int, company);
    QFETCH(bool, patterns);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    if (patterns)
        QVERIFY_THROWS_NO_EXCEPTION(addPatternCompanies(s));
    Database db;
    // The Database works on the scratch database's own connection, so what a test does with
    // s.exec() and what the dialog reads belong to one session.
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    bool openAfter = false;
    int rowsAfter = -1;
    int currentAfter = -1;
    const Outcome out = runOpen(f, {}, [&] {
        typeAndSearch(f, text, qPrintable(option), op);
        // Read straight after Enter, before OK is clicked: this is what tells a dialog that closed
        // by itself from one the test closes.
        openAfter = f.isVisible();
        rowsAfter = rows(f);
        currentAfter = grid(f)->currentIndex().row();
        // Only for a dialog still open. With rows in the grid OK takes the current one; with none
        // it has nothing to take, and the null result is checked below.
        if (f.isVisible())
            child<QToolButton>(f, "B_OK")->click();
    });
    QVERIFY(out.ran);
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    if (found == 1) {
        // One row is the answer: the dialog closed by itself and returned it.
        QVERIFY(!openAfter);
        QCOMPARE(out.value.toInt(), company);
    } else {
        QVERIFY(openAfter);
        QCOMPARE(rowsAfter, found);
        if (found == 0) {
            // -1 is the row of an invalid index: an empty grid has no current cell.
            QCOMPARE(currentAfter, -1);
            // Accepting an empty grid gives nothing.
            QVERIFY(out.value.isNull());
        } else {
            QCOMPARE(currentAfter, 0);
        }
    }
    // Checked while dialog and Database both still exist, so the query must have been closed by
    // the end of Open() and not by a destructor.
    QCOMPARE(db.openDatasetCount(), 0);
}

void tst_PesquisaGlobal5::severalRowsLeaveTheFirstCurrent() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.orderField = QStringLiteral("Cidade"); // Barretos (2) before Xanxerê (1)
    int current = -1;
    const Outcome out = runOpen(f, a, [&] {
        // Move away first: the search must bring the first row back.
        grid(f)->setCurrentIndex(grid(f)->model()->index(3, 1));
        typeAndSearch(f, QStringLiteral("frigor"));
        current = grid(f)->currentIndex().row();
        child<QToolButton>(f, "B_OK")->click();
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(current, 0);
    // Company 1 matches the search too and has the lower code. Getting 2 shows that the order by
    // town survived the search and that the first row in that order is the one taken.
    QCOMPARE(out.value.toInt(), 2);
}

void tst_PesquisaGlobal5::cancelReturnsNull_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("how");
    for (Backend b : korva::test::allBackends())
        for (const char* how : {"B_Cancela", "Esc", "menu", "close"})
            korva::test::newBackendRow(b, QLatin1String(how)) << QString::fromLatin1(how);
}

void tst_PesquisaGlobal5::cancelReturnsNull() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, how);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    int found = -1;
    // The search comes first and leaves two rows with one of them current, so there is a row that
    // could be returned. A null result then comes from the way of closing and not from an empty
    // grid.
    const Outcome out = runOpen(f, {}, [&] {
        typeAndSearch(f, QStringLiteral("frigor"));
        found = rows(f);
        if (how == QLatin1String("B_Cancela"))
            cancel(f);
        else if (how == QLatin1String("Esc"))
            QTest::keyClick(grid(f), Qt::Key_Escape);
        else if (how == QLatin1String("menu"))
            child<QAction>(f, "Cancela1")->trigger();
        else
            f.close();
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(found, 2);
    QVERIFY(out.value.isNull());
    // isNull() is also true for a typed database null. An invalid variant is the stricter demand:
    // a cancelled lookup returns no value at all.
    QVERIFY(!out.value.isValid());
    QCOMPARE(db.openDatasetCount(), 0);
}

void tst_PesquisaGlobal5::keyboardAndDoubleClick() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    // Enter in the search edit searches and hands the keys to the grid; Down and Enter
    // there take the second row.
    bool gridFocused = false;
    Outcome out = runOpen(f, {}, [&] {
        auto* edit = child<QLineEdit>(f, "Word_Search");
        edit->setText(QStringLiteral("frigor"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Noted before the next keys, which are sent to the grid directly and would arrive there
        // even if the focus had stayed in the edit.
        gridFocused = f.focusWidget() == grid(f);
        QTest::keyClick(grid(f), Qt::Key_Down);
        QTest::keyClick(grid(f), Qt::Key_Return);
    });
    QVERIFY(!out.leftOpen);
    QVERIFY(gridFocused);
    QCOMPARE(out.value.toInt(), 2);

    // A double click on a row takes it.
    out = runOpen(f, {}, [&] {
        // The same dialog object is opened a second time with the default order, so grid row 2 is
        // company 3. The search text from the first run does not narrow the rows, as Open() starts
        // without a condition.
        QTableView* g = grid(f);
        const QRect r = g->visualRect(g->model()->index(2, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, r.center());
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(out.value.toInt(), 3);
}

void tst_PesquisaGlobal5::rowIdFirstColumn() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    // An ordinary text column named rowid. In SQLite a declared column of that name takes the
    // place of the built-in row number, so both backends return the same strings.
    s.exec(QStringLiteral("create table chaves (rowid varchar(18), codigo integer)"));
    s.exec(QStringLiteral("insert into chaves values ('AAAR3sAAEAAAACXAAA', 1), "
                          "('AAAR3sAAEAAAACXAAB', 2), ('AAAR3sAAEAAAACXAAC', 3)"));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // The key comes first in the select list. It is hidden in the grid and left out of the column
    // list, yet it still counts as column 1, so the default resultField returns the key and not
    // the company code.
    a.sql = QStringLiteral("select k.rowid, e.codigo as \"Código\", e.razao as \"Razão Social\" "
                           "from chaves k join empresa_teste e on e.codigo = k.codigo");
    a.defaultField = 3; // "Razão Social", the key counted
    QStringList columns;
    QString selected;
    bool keyHidden = false;
    bool othersShown = false;
    const Outcome out = runOpen(f, a, [&] {
        auto* list = child<QComboBox>(f, "ComboBox1");
        for (int i = 0; i < list->count(); ++i)
            columns << list->itemText(i);
        selected = list->currentText();
        keyHidden = grid(f)->isColumnHidden(0);
        othersShown = !grid(f)->isColumnHidden(1) && !grid(f)->isColumnHidden(2);
        // One match closes the dialog. Company 3 is joined to the key ending in C, the value
        // expected below.
        typeAndSearch(f, QStringLiteral("açougue c"), "RadioMinuscula");
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(columns, (QStringList{QStringLiteral("Código"), QStringLiteral("Razão Social")}));
    QCOMPARE(selected, QStringLiteral("Razão Social"));
    QVERIFY(keyHidden);
    QVERIFY(othersShown);
    QCOMPARE(out.value.toString(), QStringLiteral("AAAR3sAAEAAAACXAAC"));
}

void tst_PesquisaGlobal5::trimmedOrderField() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // The statement must get the name without the surrounding blanks and tab; quoted as it is, it
    // would name a column that does not exist.
    a.orderField = QStringLiteral("  Razão Social \t");
    const Outcome out = runOpen(f, a, [&] { child<QToolButton>(f, "B_OK")->click(); });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(f.statementLines().constLast(), QStringLiteral("ORDER BY \"Razão Social\""));
    QCOMPARE(out.value.toInt(), 3); // Açougue Central comes first
}

void tst_PesquisaGlobal5::searchAfterSortAndSortAfterSearch() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // No sort at the start, so each ORDER BY seen below comes from a click on a title.
    a.orderField.clear();
    QStringList afterSort, afterSearch, afterSecondSort, afterSecondSearch;
    int firstAfterSort = 0, firstAfterSearch = 0, firstAfterSecondSort = 0;
    int rowsAfterSecondSort = 0, rowsAfterSecondSearch = 0, firstAfterSecondSearch = 0;
    const Outcome out = runOpen(f, a, [&] {
        clickTitle(f, 2); // Cidade
        afterSort = f.statementLines();
        firstAfterSort = cell(f, 0, 0).toInt();
        // Two rows match, so the dialog stays open for the steps that follow.
        typeAndSearch(f, QStringLiteral("frigor"));
        afterSearch = f.statementLines();
        firstAfterSearch = cell(f, 0, 0).toInt();
        clickTitle(f, 1); // Razão Social
        afterSecondSort = f.statementLines();
        rowsAfterSecondSort = rows(f);
        firstAfterSecondSort = cell(f, 0, 0).toInt();
        typeAndSearch(f, QStringLiteral("frigor"));
        afterSecondSearch = f.statementLines();
        rowsAfterSecondSearch = rows(f);
        firstAfterSecondSearch = cell(f, 0, 0).toInt();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    const QString marker = TF_PesquisaGlobal5::kFilterMarker;
    const QString orderMarker = TF_PesquisaGlobal5::kOrderMarker;

    // Six entries: the opening line, the base statement, the closing parenthesis, the filter
    // marker, the order marker and the sort. A condition goes in at index 4, right behind the
    // filter marker, which makes seven after the search.
    QCOMPARE(afterSort.size(), 6);
    QCOMPARE(afterSort.mid(3), (QStringList{marker, orderMarker, "ORDER BY \"Cidade\""}));
    QCOMPARE(firstAfterSort, 5); // Bagé

    // The search keeps the sort.
    QCOMPARE(afterSearch.size(), 7);
    QCOMPARE(afterSearch.at(3), marker);
    QVERIFY(afterSearch.at(4).startsWith(QLatin1String("WHERE ")));
    QVERIFY2(afterSearch.at(4).contains(QStringLiteral("\"Razão Social\"")),
             qPrintable(afterSearch.at(4)));
    QCOMPARE(afterSearch.mid(5), (QStringList{orderMarker, "ORDER BY \"Cidade\""}));
    QCOMPARE(firstAfterSearch, 2); // Barretos before Xanxerê

    // The sort keeps the filter.
    QCOMPARE(afterSecondSort.mid(0, 5), afterSearch.mid(0, 5));
    QCOMPARE(afterSecondSort.mid(5), (QStringList{orderMarker, "ORDER BY \"Razão Social\""}));
    QCOMPARE(rowsAfterSecondSort, 2);
    QCOMPARE(firstAfterSecondSort, 1); // Boa Vista before Bom Jesus

    // A second search replaces the condition rather than adding one.
    QCOMPARE(afterSecondSearch, afterSecondSort);
    QCOMPARE(rowsAfterSecondSearch, 2);
    QCOMPARE(firstAfterSecondSearch, 1);
}

void tst_PesquisaGlobal5::f3_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("style");
    for (Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("pgSingle")) << int(pgSingle);
        korva::test::newBackendRow(b, QStringLiteral("pgWordSearch")) << int(pgWordSearch);
    }
}

void tst_PesquisaGlobal5::f3() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(int, style);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.style = static_cast<pgStyle>(style);
    bool barShown = false, buttonShown = false, gridFocused = false, editFocused = false;
    bool stillOpen = false;
    int tag = -1;
    QStringList before, after;
    const Outcome out = runOpen(f, a, [&] {
        barShown = child<QWidget>(f, "Panel1")->isVisible();
        buttonShown = child<QWidget>(f, "B_Localiza")->isVisible();
        gridFocused = f.focusWidget() == grid(f);
        editFocused = f.focusWidget() == child<QLineEdit>(f, "Word_Search");
        tag = f.Tag();
        before = f.statementLines();
        // A search text that finds several rows, so a search would leave the dialog open.
        child<QLineEdit>(f, "Word_Search")->setText(QStringLiteral("frigor"));
        // Sent to the grid on purpose: the shortcut has to work from there and not only from the
        // search edit.
        QTest::keyClick(grid(f), Qt::Key_F3);
        after = f.statementLines();
        stillOpen = f.isVisible();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QVERIFY(stillOpen);
    QCOMPARE(m_errors, QStringList());
    // Without the search bar F3 must do nothing, so the statement is the same before and after.
    // With it, F3 searches like Enter and adds one entry, the condition at index 4.
    if (style == pgSingle) {
        QVERIFY(!barShown);
        QVERIFY(!buttonShown);
        QVERIFY(gridFocused);
        QCOMPARE(tag, 0);
        QCOMPARE(after, before);
    } else {
        QVERIFY(barShown);
        QVERIFY(buttonShown);
        QVERIFY(editFocused);
        QCOMPARE(tag, 1);
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(after.at(4).startsWith(QLatin1String("WHERE ")));
    }
}

void tst_PesquisaGlobal5::columnNameWithDoubleQuote() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // Inside a quoted SQL name a double quote is written twice, so the second column is called
    // Nome "Fantasia". The order field below holds this plain name, and the dialog has to double
    // the quotes again when it builds its statement.
    a.sql = QStringLiteral("select codigo as \"Código\", razao as \"Nome \"\"Fantasia\"\"\" "
                           "from empresa_teste");
    a.orderField = QStringLiteral("Nome \"Fantasia\"");
    QString listed;
    int found = 0, firstAfterSort = 0;
    QStringList lines;
    const Outcome out = runOpen(f, a, [&] {
        listed = child<QComboBox>(f, "ComboBox1")->currentText();
        typeAndSearch(f, QStringLiteral("frigor"));
        found = rows(f);
        clickTitle(f, 1);
        firstAfterSort = cell(f, 0, 0).toInt();
        lines = f.statementLines();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    // Applies to the next comparison on the row tagged "sqlite" and ends the test there when that
    // fails as expected. The checks after it therefore run on PostgreSQL only.
    QEXPECT_FAIL("sqlite", "Qt's SQLite driver drops the double quotes from column names", Abort);
    QCOMPARE(listed, QStringLiteral("Nome \"Fantasia\""));
    QCOMPARE(found, 2);
    QCOMPARE(firstAfterSort, 1);
    QVERIFY(lines.at(4).contains(QLatin1String("\"Nome \"\"Fantasia\"\"\"")));
    QCOMPARE(lines.constLast(), QStringLiteral("ORDER BY \"Nome \"\"Fantasia\"\"\""));
}

// Dark pixels of the row indicator beside one row of the grid.
static int markPixels(QTableView* grid, int row) {
    // The indicator is the grid's vertical header. Its viewport is drawn into a picture, and
    // pixels with a grey value below 60 inside the row's section are counted.
    QHeaderView* indicator = grid->verticalHeader();
    const QImage image = indicator->viewport()->grab().toImage();
    const int top = indicator->sectionViewportPosition(row);
    int dark = 0;
    // The limits keep the loop inside the picture when a section is partly scrolled out, where its
    // top may be negative or its end lie below the last line.
    for (int y = std::max(0, top); y < std::min(image.height(), top + indicator->sectionSize(row));
         ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 60)
                ++dark;
        }
    }
    return dark;
}

void tst_PesquisaGlobal5::rowIndicatorMarksTheCurrentRow() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal5 f;
    int first = -1, other = -1, movedFirst = -1, movedThird = -1;
    const Outcome out = runOpen(f, OpenArgs{}, [&] {
        QTableView* g = grid(f);
        first = markPixels(g, 0);
        other = markPixels(g, 1);
        // Two steps down from row 0 make row 2 current, so the mark has to leave the first row and
        // appear beside the third.
        QTest::keyClick(g, Qt::Key_Down);
        QTest::keyClick(g, Qt::Key_Down);
        QApplication::processEvents();
        movedFirst = markPixels(g, 0);
        movedThird = markPixels(g, 2);
        f.reject();
    });
    QVERIFY(!out.leftOpen);
    // A mark needs more than four dark pixels, while a row without one must have none at all; the
    // exact shape is left open.
    QVERIFY2(first > 4, qPrintable(QString::number(first)));
    QCOMPARE(other, 0);
    QCOMPARE(movedFirst, 0);
    QVERIFY2(movedThird > 4, qPrintable(QString::number(movedThird)));
}

void tst_PesquisaGlobal5::resultColumnOutOfRange() {
    // A result column the statement does not have is the caller's fault, not the
    // database's: it is a LookupError, and the query is closed again.
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // The statement has three columns. The steps click OK in case the dialog is shown, so the test
    // accepts the error both from the start of Open() and from taking a row.
    a.resultField = 99;
    try {
        runOpen(f, a, [&] { child<QToolButton>(f, "B_OK")->click(); });
        QFAIL("no error for a result column out of range");
    } catch (const korva::lookup::LookupError& e) {
        QVERIFY(e.message().contains(QStringLiteral("fora do intervalo")));
    } catch (const DbError&) {
        QFAIL("a caller's mistake reported as a database error");
    }
    QCOMPARE(db.openDatasetCount(), 0);
}

void tst_PesquisaGlobal5::failingStatement() {
    KORVA_SCRATCH_DATABASE(s);
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    bool shown = false;
    QTimer probe;
    probe.setSingleShot(true);
    // A timer fires only when events are processed. Should Open() start its event loop despite the
    // bad statement, the probe notes the visible dialog and rejects it, so the test fails instead
    // of hanging.
    connect(&probe, &QTimer::timeout, &f, [&] {
        shown = f.isVisible();
        f.reject();
    });
    probe.start(0);
    QVERIFY_THROWS_EXCEPTION(
        DbError, f.Open(QStringLiteral("select * from nao_existe"), 1, 1, 1, pgWordSearch, {}));
    QVERIFY(!f.isVisible());
    QCOMPARE(db.openDatasetCount(), 0);
    // Gives the probe its turn if it has not fired yet. Only after this is `shown` final; checked
    // earlier, it would be false simply because nobody had looked.
    QTest::qWait(0);
    QVERIFY(!shown);
}

void tst_PesquisaGlobal5::rejectedSearch() {
    // The statement stops working while the dialog is open: the error goes to the
    // exception handler, the dialog stays with its query closed, the cursor comes back.
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    // The dialog reads through a view so that the test can take the view away and make the next
    // run of the statement fail, while the table stays.
    s.exec(QStringLiteral("create view empresa_visao as select * from empresa_teste"));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.sql = QStringLiteral("select codigo as \"Código\", razao as \"Razão Social\" "
                           "from empresa_visao");
    bool stillOpen = false;
    int rowsAfter = -1;
    int datasetsAfter = -1;
    QStringList lines;
    const Outcome out = runOpen(f, a, [&] {
        // Dropped over the dialog's own session while it is open. The rows on screen are already
        // read; the search below runs the statement again and fails.
        s.exec(QStringLiteral("drop view empresa_visao"));
        typeAndSearch(f, QStringLiteral("frigor"));
        stillOpen = f.isVisible();
        rowsAfter = rows(f);
        datasetsAfter = db.openDatasetCount();
        lines = f.statementLines();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    // Exactly one: the search reports its failure once, and closing the dialog afterwards adds no
    // second error.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(stillOpen);
    QCOMPARE(rowsAfter, 0);
    QCOMPARE(datasetsAfter, 0);
    // The failing condition stays in place until the next search.
    QVERIFY(lines.at(4).startsWith(QLatin1String("WHERE ")));
    QVERIFY(out.value.isNull());
}

void tst_PesquisaGlobal5::unknownOperatorRefused() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    int rowsAfter = -1;
    QStringList before, after;
    const Outcome out = runOpen(f, {}, [&] {
        before = f.statementLines();
        auto* ops = child<QComboBox>(f, "ComboBox2");
        // The text has to be in the list before typeAndSearch() can select it. It goes in at the
        // end, which is why the last entry is the one removed again.
        ops->addItem(QStringLiteral("IS NOT NULL OR 1 ="));
        typeAndSearch(f, QStringLiteral("1"), "RadioMaiuscula",
                      QStringLiteral("IS NOT NULL OR 1 ="));
        ops->removeItem(ops->count() - 1);
        rowsAfter = rows(f);
        after = f.statementLines();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors.size(), 1);
    // The operator is refused before the statement is touched, so the lines and the five rows stay
    // as they were. A search the database rejects behaves differently: there the condition stays
    // in place and the grid is emptied, see rejectedSearch().
    QCOMPARE(after, before);
    QCOMPARE(rowsAfter, 5);
    // Asks the builder of the condition directly, without the dialog's list: the refusal belongs
    // to Predicado() itself and holds for other callers as well.
    QVERIFY_THROWS_EXCEPTION(korva::lookup::LookupError,
                             TF_PesquisaGlobal5::Predicado(QStringLiteral("= 1 OR 1 ="),
                                                           QStringLiteral("x"), db.dialect()));
}

void tst_PesquisaGlobal5::stateKeptBetweenCalls() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    // Leaves behind a text, a case option, an operator other than the default and a sort, so the
    // second run can tell which of them last and which are reset.
    Outcome out = runOpen(f, a, [&] {
        typeAndSearch(f, QStringLiteral("Frigor"), "RadioIdentico", QStringLiteral("Contendo"));
        clickTitle(f, 2);
        cancel(f);
    });
    QVERIFY(!out.leftOpen);

    QString text, selectedText, op, column;
    bool identical = false, searchEnabled = false;
    QStringList lines;
    int allRows = 0;
    // Differs from the first run, so finding Código selected shows that the list follows the new
    // argument and not the old selection.
    a.defaultField = 1;
    a.orderField.clear();
    out = runOpen(f, a, [&] {
        auto* edit = child<QLineEdit>(f, "Word_Search");
        text = edit->text();
        selectedText = edit->selectedText();
        identical = child<QRadioButton>(f, "RadioIdentico")->isChecked();
        // Nothing is typed in the second run; the text kept from the first is enough for the
        // search button to be enabled.
        searchEnabled = child<QToolButton>(f, "B_Localiza")->isEnabled();
        op = child<QComboBox>(f, "ComboBox2")->currentText();
        column = child<QComboBox>(f, "ComboBox1")->currentText();
        lines = f.statementLines();
        allRows = rows(f);
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    // The search text and the case option stay, the text selected for typing over.
    QCOMPARE(text, QStringLiteral("Frigor"));
    QCOMPARE(selectedText, QStringLiteral("Frigor"));
    QVERIFY(identical);
    QVERIFY(searchEnabled);
    // Open sets the lists again and rebuilds the statement: no condition, no sort.
    QCOMPARE(op, QStringLiteral("Iniciado"));
    QCOMPARE(column, QStringLiteral("Código"));
    // Five entries are the bare frame, with both markers and nothing behind either. The base
    // statement, line break and all, is the single entry at index 1.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("SELECT * FROM ("));
    QCOMPARE(lines.at(1), kSql);
    QVERIFY(lines.at(2).startsWith(u')'));
    QCOMPARE(lines.mid(3),
             (QStringList{TF_PesquisaGlobal5::kFilterMarker, TF_PesquisaGlobal5::kOrderMarker}));
    QCOMPARE(allRows, 5);
}

void tst_PesquisaGlobal5::largeTableOpensAtOnce() {
    KORVA_SCRATCH_DATABASE(s);
    s.exec(QStringLiteral("create table muitos (n integer, nome varchar(30))"));
    s.exec(QStringLiteral("insert into muitos with recursive r(n) as (select 1 union all "
                          "select n + 1 from r where n < 20000) select n, 'item ' || n from r"));
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.sql = QStringLiteral("select n as \"Número\", nome as \"Nome\" from muitos");
    // Sorted by n, grid row r holds n = r + 1, so a value returned can be checked against a row
    // number.
    a.orderField = QStringLiteral("Número");
    int shownRows = 0, afterEnd = 0;
    const Outcome out = runOpen(f, a, [&] {
        shownRows = rows(f);
        // Ctrl+End moves to the last row loaded so far, which makes the grid fetch the next batch.
        // That is why more rows are counted afterwards, though not necessarily all of them.
        QTest::keyClick(grid(f), Qt::Key_End, Qt::ControlModifier);
        afterEnd = rows(f);
        grid(f)->setCurrentIndex(grid(f)->model()->index(afterEnd - 1, 0));
        child<QToolButton>(f, "B_OK")->click();
    });
    QVERIFY(!out.leftOpen);
    QVERIFY2(shownRows < 20000, qPrintable(QString::number(shownRows)));
    QVERIFY(shownRows > 0);
    QVERIFY(afterEnd > shownRows);
    // The last loaded row has index afterEnd - 1 and therefore n = afterEnd.
    QCOMPARE(out.value.toInt(), afterEnd);
}

// Whether the session has a transaction of the host's open around the lookup.
void addTransactionRows(const QList<Backend>& backends) {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("hostTransaction");
    for (Backend b : backends) {
        korva::test::newBackendRow(b, QStringLiteral("autocommit")) << false;
        korva::test::newBackendRow(b, QStringLiteral("host transaction")) << true;
    }
}

void tst_PesquisaGlobal5::openTransfersOneBatch_data() {
    // PostgreSQL only: the test reads byte counts from a server connection's socket and looks at
    // server cursors.
    addTransactionRows({Backend::PostgreSQL});
}

void tst_PesquisaGlobal5::openTransfersOneBatch() {
    // A large table opens with the rows of the first screen over the wire, not the table,
    // and the server's cursor goes when the dialog's query closes.
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(bool, hostTransaction);
    const int total = 5000;
    QVERIFY_THROWS_NO_EXCEPTION(createMany(s, total));
    Database db;
    db.adoptHandle(s.db());
    // Begun over the dialog's own session, so its cursor has to live inside a transaction it did
    // not start.
    if (hostTransaction)
        s.exec(QStringLiteral("begin"));

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.sql = kManySql;
    a.orderField = QStringLiteral("Número");
    // Taken after the table has been filled, so the difference below covers the opening of the
    // dialog and not the setup.
    const qint64 before = bytesReceived(s.db());
    QVERIFY(before >= 0);
    qint64 received = -1;
    int shown = 0, cursors = 0, afterSort = 0, afterSortRows = 0;
    const Outcome out = runOpen(f, a, [&] {
        // First of the steps, because each later query or click brings in more bytes over the same
        // socket.
        received = bytesReceived(s.db()) - before;
        shown = rows(f);
        cursors = openCursors(s.db());
        clickTitle(f, 1); // Nome: item 5000 ... item 1, so n comes backwards
        afterSort = cell(f, 0, 0).toInt();
        afterSortRows = rows(f);
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    // Each row carries 200 bytes of payload; the whole table is a megabyte.
    QVERIFY2(received > 0 && received < qint64(total) * 200 / 4,
             qPrintable(QStringLiteral("%1 bytes received").arg(received)));
    QVERIFY(shown > 0 && shown < total);
    // The one cursor is the dialog's own; after Open() has returned, the count must be back at 0
    // even while the host's transaction is still open.
    QCOMPARE(cursors, 1);
    QCOMPARE(afterSort, total); // "item 1" sorts first
    QVERIFY(afterSortRows < total);
    QCOMPARE(openCursors(s.db()), 0);
    if (hostTransaction)
        s.exec(QStringLiteral("rollback"));
}

void tst_PesquisaGlobal5::scrollSearchSortAndAccept_data() {
    addTransactionRows(korva::test::allBackends());
}

void tst_PesquisaGlobal5::scrollSearchSortAndAccept() {
    // Scrolling reads every row once and in order, while the library runs other statements
    // on the session; search and sort after that; one row found is the answer. The host's
    // transaction, and the rows it wrote before and after the lookup, stay as they were.
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(bool, hostTransaction);
    const int total = 5000;
    QVERIFY_THROWS_NO_EXCEPTION(createMany(s, total));
    s.exec(QStringLiteral("create table anotacao (id integer)"));
    Database db;
    db.adoptHandle(s.db());
    if (hostTransaction)
        s.exec(QStringLiteral("begin"));
    // With a host transaction this row is not committed yet. It shows later whether the lookup
    // ended that transaction.
    s.exec(QStringLiteral("insert into anotacao values (1)"));

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.sql = kManySql;
    a.orderField = QStringLiteral("Número");
    a.defaultField = 3; // Cidade
    QList<int> seen;
    int found = 0, firstFound = 0, firstAfterSort = 0, rowsAfterSort = 0;
    const Outcome out = runOpen(f, a, [&] {
        // Each pass brings in a further batch until the model has no more to fetch. The bound of
        // 1000 keeps a model that would never finish from hanging the test.
        for (int i = 0; i < 1000 && grid(f)->model()->canFetchMore(QModelIndex()); ++i) {
            QTest::keyClick(grid(f), Qt::Key_End, Qt::ControlModifier);
            // The library at work on the same session meanwhile.
            korva::db::Query other(db);
            other.setSql(QStringLiteral("select count(*) from anotacao where id > :id"));
            other.paramByName(QStringLiteral("id")).setAsInteger(0);
            other.open();
        }
        for (int r = 0; r < rows(f); ++r)
            seen << cell(f, r, 0).toInt();
        typeAndSearch(f, QStringLiteral("xanx")); // every thousandth row
        found = rows(f);
        firstFound = cell(f, 0, 0).toInt();
        clickTitle(f, 1); // by name: 'item 1' (n 5000) first
        rowsAfterSort = rows(f);
        firstAfterSort = cell(f, 0, 0).toInt();
        // An exact comparison with one matching town: the dialog closes by itself and returns n
        // 3000. Should it stay open, the cancel below gives null and the comparison of the value
        // fails.
        typeAndSearch(f, QStringLiteral("Xanxerê 3000"), "RadioIdentico", QStringLiteral("="));
        if (f.isVisible())
            cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(seen.size(), total);
    // Row r must hold r + 1. Together with the size check this shows that no row was skipped,
    // repeated or moved between batches.
    for (int r = 0; r < total; ++r)
        QCOMPARE(seen.at(r), r + 1);
    QCOMPARE(found, 5);
    QCOMPARE(firstFound, 1000);
    QCOMPARE(rowsAfterSort, 5);
    QCOMPARE(firstAfterSort, 5000);
    QCOMPARE(out.value.toInt(), 3000);
    QCOMPARE(db.openDatasetCount(), 0);
    QCOMPARE(openCursors(s.db()), 0);

    // Still inside the host's transaction if there is one, otherwise committed at once.
    s.exec(QStringLiteral("insert into anotacao values (2)"));
    // Another session sees only what was committed.
    const QString other = QStringLiteral("segunda-%1").arg(QTest::currentDataTag());
    {
        // Lives in a block of its own because removeDatabase() below requires that no QSqlDatabase
        // object of that connection is left. The name contains the data tag, so each row has a
        // separate connection.
        QSqlDatabase second = QSqlDatabase::addDatabase(s.driverName(), other);
        if (s.backend() == Backend::PostgreSQL) {
            const QString server = s.serverName();
            // The server name reads host:port/database. For "db:5432/teste" the colon is at 2 and
            // the slash at 7, so the port is the four characters from 3 and the database name
            // starts at 8. The last colon is used, so a host name may itself contain colons.
            const qsizetype colon = server.lastIndexOf(u':');
            const qsizetype slash = server.indexOf(u'/');
            second.setHostName(server.left(colon));
            second.setPort(server.mid(colon + 1, slash - colon - 1).toInt());
            second.setDatabaseName(server.mid(slash + 1));
            second.setUserName(s.userName());
        } else {
            second.setDatabaseName(s.serverName());
        }
        QVERIFY2(second.open(), qPrintable(second.lastError().text()));
        QCOMPARE(count(s.db(), QStringLiteral("select count(*) from anotacao")), 2);
        // 0 under a host transaction means the lookup did not commit it; 2 without one means the
        // two rows were committed as they were written.
        QCOMPARE(count(second, QStringLiteral("select count(*) from anotacao")),
                 hostTransaction ? 0 : 2);
        if (hostTransaction) {
            s.exec(QStringLiteral("rollback"));
            // Both rows vanish with the rollback, so the one written before the lookup and the one
            // after it belonged to the same transaction.
            QCOMPARE(count(s.db(), QStringLiteral("select count(*) from anotacao")), 0);
        }
        second.close();
    }
    QSqlDatabase::removeDatabase(other);
}

void tst_PesquisaGlobal5::screenshotAfterSearch() {
    // The company picker on the demo plant after a search: the picture shows the rows found
    // and nothing below them. Saved for review.
    ScratchDatabase s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    korva::dbtools::installSchema(s.db());
    korva::dbtools::DemoOptions demo;
    demo.days = 1;
    demo.lotsPerDay = 3;
    korva::dbtools::generateDemoData(s.db(), demo);
    Database db;
    db.adoptHandle(s.db());

    TF_PesquisaGlobal5 f;
    OpenArgs a;
    a.sql = QStringLiteral("select CODIGO_EMPRESA \"Código\", RAZAO_SOCIAL \"Razão Social\",\n"
                           "       CIDADE \"Cidade\", UF \"UF\"\n"
                           "  from KORVA_FIS.EMPRESA");
    // Without a sort the order of the rows is not fixed, so the names are sorted before they are
    // compared. The bands keep the grid's order.
    a.orderField.clear();
    QImage shot;
    QStringList found;
    QList<QRect> bands; // the name cell of each row found, then of the row below the last
    const Outcome out = runOpen(f, a, [&] {
        typeAndSearch(f, QStringLiteral("frigo"));
        QTableView* g = grid(f);
        for (int r = 0; r < rows(f); ++r) {
            found << cell(f, r, 1).toString();
            // Positions come in viewport coordinates and are mapped to the dialog, since the
            // picture shows the whole dialog. Taking 3 pixels off each side keeps the grid lines
            // out of the count.
            const QRect at = g->visualRect(g->model()->index(r, 1));
            bands
                << QRect(g->viewport()->mapTo(&f, at.topLeft()), at.size()).adjusted(3, 3, -3, -3);
        }
        // The extra 6 puts back the 3 pixels cut off above and below, so the shift is one full
        // cell: a cell 24 high gives a band of 18, moved down by 24. With no rows found there is
        // no band to start from.
        if (!bands.isEmpty())
            bands << bands.last().translated(0, bands.last().height() + 6);
        // Taken while the dialog is still open and before it is cancelled.
        shot = f.grab().toImage();
        cancel(f);
    });
    QVERIFY(!out.leftOpen);
    QVERIFY(!shot.isNull());
    // Two of the plant's three companies start with "FRIGO": the picture shows them and
    // nothing below them.
    found.sort();
    QCOMPARE(found, QStringList({QStringLiteral("Frigoboi Alimentos S.A."),
                                 QStringLiteral("Frigorífico São João Ltda")}));
    QCOMPARE(bands.size(), 3);
    // Text must leave more than 20 distinct pixels in each row found, while the band below the
    // last row must have none.
    QVERIFY2(inkIn(shot, bands.at(0)) > 20, "no text in the first row found");
    QVERIFY2(inkIn(shot, bands.at(1)) > 20, "no text in the second row found");
    QCOMPARE(inkIn(shot, bands.at(2)), 0);
    // Kept for review only where KORVA_SCREENSHOT_DIR says; else in a folder of the test's own
    // (a run from the source tree left one at the repository's root).
    QTemporaryDir scratch;
    // The temporary folder is deleted with `scratch` at the end of the test, so without the
    // variable the picture is gone after the run.
    const QString dir = qEnvironmentVariable("KORVA_SCREENSHOT_DIR", scratch.path());
    const QString file = QDir(dir).filePath(QStringLiteral("lookup-after-search.png"));
    // Also fails when the folder named by the variable does not exist, since save() does not
    // create it.
    QVERIFY(shot.save(file));
    qInfo("saved %s", qPrintable(file));
}

// The test class is declared in this .cpp, so the moc code for its Q_OBJECT has to be included
// here, after the class.
QTEST_MAIN(tst_PesquisaGlobal5)
#include "tst_pesquisaglobal5.moc"
