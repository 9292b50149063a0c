// The earlier lookup dialogs, TF_PesquisaGlobal2 and TF_PesquisaGlobal, on both backends:
// where they differ from TF_PesquisaGlobal5 (search, sort, operators, results).

#include "../forms/FormsTestSupport.h"

#include <TestBackends.h>
#include <WhenModal.h>

#include <db/Database.h>
#include <db/Query.h>
#include <lookup/PesquisaGlobal.h>
#include <lookup/PesquisaGlobal2.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using korva::db::Backend;
using korva::db::Database;
using korva::lookup::pgWordSearch;
using korva::lookup::TF_PesquisaGlobal;
using korva::lookup::TF_PesquisaGlobal2;
using korva::test::ScratchDatabase;
using namespace korva::forms::test;

namespace {

// The base rows that the expected codes refer to. The doubled quote in the last name is SQL's way
// to store one, so company 4 is D'ÁVILA CARNES.
void createCompanies(ScratchDatabase& s) {
    s.exec(QStringLiteral("create table empresa_teste (codigo integer, razao varchar(80), "
                          "cidade varchar(40))"));
    s.exec(QStringLiteral("insert into empresa_teste values "
                          "(1, 'FRIGORÍFICO BOA VISTA', 'Xanxerê'), "
                          "(2, 'FRIGORÍFICO BOM JESUS', 'Barretos'), "
                          "(3, 'AÇOUGUE CENTRAL', 'Campo Grande'), "
                          "(4, 'D''ÁVILA CARNES', 'Lins')"));
}

// Names that hold a backslash or a percent sign, for the rows that search for them.
void addPatternCompanies(ScratchDatabase& s) {
    // Needs the table from createCompanies. Each doubled backslash is one character in the stored
    // name: company 6 ends with it, company 7 has it in the middle.
    s.exec(QStringLiteral("insert into empresa_teste values "
                          "(5, '100% BOI', 'Lins'), "
                          "(6, 'FRIG\\', 'Lins'), "
                          "(7, 'BOI\\VACA', 'Lins')"));
}

// The rows that search for a backslash: one is a character like any other, while % and _
// stay wildcards. `op` is a position in the search's own list of three (contains, starts
// with, ends with).
void addPatternRows() {
    // The typed text separates the cases. Backslash and percent finds 6 and 7, as % may stand for
    // nothing; backslash and underscore finds only 7, as _ needs one more character and the name
    // of 6 ends at its backslash. "1%boi" finds "100% BOI" because % covers "00% ".
    const struct {
        const char* tag;
        int op;
        const char* typed;
        QStringList codes;
    } rows[] = {
        {"backslash alone", 0, "\\", {"6", "7"}},
        {"backslash and percent", 0, "\\%", {"6", "7"}},
        {"backslash and underscore", 0, "\\_", {"7"}},
        {"trailing backslash, ending with", 2, "frig\\", {"6"}},
        {"trailing backslash, starting with", 1, "frig\\", {"6"}},
        {"percent stays a wildcard", 0, "1%boi", {"5"}},
    };
    // The values follow the backend in the order op, typed, codes, patterns, so both data
    // functions that call this must declare their columns in that order. The closing true makes
    // the test add the extra names.
    for (Backend b : korva::test::allBackends())
        for (const auto& r : rows)
            korva::test::newBackendRow(b, QLatin1String(r.tag))
                << r.op << QString::fromLatin1(r.typed) << r.codes << true;
}

// Shows `dialog` through `open` and runs `steps` once it is up and active; a dialog the steps
// leave open is closed (WhenModal).
QVariant whileShown(QDialog& dialog, const std::function<QVariant()>& open,
                    const std::function<void()>& steps) {
    // The driver must exist before open() is called, since that call does not return until the
    // dialog is closed. The steps run in between, and whatever they capture by reference is filled
    // by the time this function returns Open's value.
    const korva::test::WhenModal driver(korva::test::WhenModal::is(&dialog), [&](QWidget*) {
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            qWarning("the dialog did not become active");
        steps();
    });
    return open();
}

// Finds a child by type and object name together. A miss ends the whole test program through
// qFatal, so callers may use the result without a null check.
template <typename T> T* child(const QWidget& f, const char* name) {
    T* w = f.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Reads the cells as text from the grid's model, top to bottom, so the list also shows the order
// of the rows. Columns count from 0 here, and a number such as codigo 1 comes back as "1".
QStringList columnValues(const QWidget& f, int column) {
    QAbstractItemModel* m = child<QTableView>(f, "DBGrid1")->model();
    QStringList values;
    for (int r = 0; r < m->rowCount(); ++r)
        values << m->data(m->index(r, column)).toString();
    return values;
}

// Sends a real mouse click to the header, so a sort goes the same way as for a user. The point
// lies 4 pixels inside the section's left edge and halfway down; `column` counts from 0.
void clickTitle(const QWidget& f, int column) {
    QHeaderView* titles = child<QTableView>(f, "DBGrid1")->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(column) + 4, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
}

// Has neither a condition nor an order, so the WHERE and ORDER BY text that the tests look for can
// only come from the dialog. Rows read through it have no promised order.
const QString kSql =
    QStringLiteral("select codigo as \"Código\", razao as \"Razão Social\" from empresa_teste");

} // namespace

// The slots that begin with global2 drive TF_PesquisaGlobal2, the others TF_PesquisaGlobal. Each
// test has a _data slot that repeats it for the backends, and builds its own scratch table, so no
// test depends on the rows of another.
class tst_PesquisaGlobal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row and fails it if a dialog left an override cursor, such as a wait
    // cursor, in place.
    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    void global2SearchKeepsTheDialogOpen_data() { korva::test::addBackendRows(); }
    void global2SearchKeepsTheDialogOpen();
    void global2ShowsRowIdAndNeverSortsAtFirst_data() { korva::test::addBackendRows(); }
    void global2ShowsRowIdAndNeverSortsAtFirst();
    void global2Search_data();
    void global2Search();

    void globalSearchFillsTheParameter_data();
    void globalSearchFillsTheParameter();
    void globalTitleSortAlternates_data() { korva::test::addBackendRows(); }
    void globalTitleSortAlternates();
    void globalFilterErrorGoesBack_data() { korva::test::addBackendRows(); }
    void globalFilterErrorGoesBack();
    void globalResultsSurviveACancel_data() { korva::test::addBackendRows(); }
    void globalResultsSurviveACancel();
};

void tst_PesquisaGlobal::global2SearchKeepsTheDialogOpen() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal2 f;
    bool openAfter = false;
    QStringList found;
    QString firstOperator;
    QStringList lastLine;
    const QVariant value = whileShown(
        f, [&] { return f.Open(kSql, 1, 2, 1, pgWordSearch); },
        [&] {
            // Read before anything is typed, so it shows the operator that Open itself selected.
            firstOperator = child<QComboBox>(f, "ComboBox2")->currentText();
            // DefaultOperator 1 is "Contendo" here: any part of the name.
            child<QLineEdit>(f, "Word_Search")->setText(QStringLiteral("boa vis"));
            // Enter means two things in this dialog: in the search field it runs the search, in
            // the grid it accepts the row. The visibility, the rows and the statement are
            // therefore read between the two key presses.
            QTest::keyClick(child<QLineEdit>(f, "Word_Search"), Qt::Key_Return);
            openAfter = f.isVisible();
            found = columnValues(f, 0);
            // The statement's last three lines: the WHERE heading, the condition built from the
            // typed text, and the ORDER BY heading.
            lastLine = f.statementLines().mid(f.statementLines().size() - 3);
            // Enter in the grid accepts.
            QTest::keyClick(child<QTableView>(f, "DBGrid1"), Qt::Key_Return);
        });
    QCOMPARE(firstOperator, QStringLiteral("Contendo"));
    QVERIFY(openAfter); // one row found, the dialog stays
    QCOMPARE(found, QStringList{"1"});
    QCOMPARE(lastLine.at(0), QStringLiteral("/* Clausula WHERE */"));
    QVERIFY2(lastLine.at(1).startsWith(QStringLiteral("WHERE ")), qPrintable(lastLine.at(1)));
    // Being the last line, the heading has no sort below it: a search alone adds no order.
    QCOMPARE(lastLine.at(2), QStringLiteral("/* Clausula ORDER BY */"));
    // The value returned is the codigo of the row found, taken from the first column and not from
    // the name that was searched.
    QCOMPARE(value.toInt(), 1);
}

void tst_PesquisaGlobal::global2ShowsRowIdAndNeverSortsAtFirst() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal2 f;
    QStringList atOpen;
    QStringList columns;
    bool rowIdShown = false;
    QStringList sorted;
    QStringList afterSort;
    whileShown(
        f,
        [&] {
            return f.Open(QStringLiteral("select codigo as rowid, razao as \"Razão Social\" "
                                         "from empresa_teste"),
                          1, 1, 2, pgWordSearch);
        },
        [&] {
            // Taken before the title is clicked, to be compared with the lines after the sort.
            atOpen = f.statementLines();
            auto* list = child<QComboBox>(f, "ComboBox1");
            for (int i = 0; i < list->count(); ++i)
                columns << list->itemText(i);
            rowIdShown = !child<QTableView>(f, "DBGrid1")->isColumnHidden(0);
            // Column 1 is the name, the second column. The click has to add the ORDER BY line that
            // the statement lacked when the dialog opened.
            clickTitle(f, 1);
            sorted = columnValues(f, 1);
            afterSort = f.statementLines();
            f.reject();
        });
    QCOMPARE(atOpen.last(), QStringLiteral("/* Clausula ORDER BY */"));
    QCOMPARE(columns.size(), 2);
    // The alias is not quoted in the statement, so the check does not depend on the letter case in
    // which a backend reports it.
    QCOMPARE(columns.first().toUpper(), QStringLiteral("ROWID"));
    QVERIFY(rowIdShown);
    QCOMPARE(afterSort.last(), QStringLiteral("ORDER BY \"Razão Social\""));
    // The order is settled by plain letters: A, D and F come first, and the last two names differ
    // only at BOA and BOM. Accents do not decide it, so one list can serve for the backends.
    QCOMPARE(sorted, QStringList({"AÇOUGUE CENTRAL", "D'ÁVILA CARNES", "FRIGORÍFICO BOA VISTA",
                                  "FRIGORÍFICO BOM JESUS"}));
}

void tst_PesquisaGlobal::global2Search_data() {
    // The columns must keep this order and these types, because addPatternRows fills them by
    // position and the test fetches them by name.
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("op"); // 0 "Contendo", 1 "Iniciado", 2 "Finalizado"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("patterns"); // with the names of addPatternCompanies
    for (Backend b : korva::test::allBackends())
        korva::test::newBackendRow(b, "ending with") << 2 << "jesus" << QStringList{"2"} << false;
    addPatternRows();
}

void tst_PesquisaGlobal::global2Search() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(int, op);
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    QFETCH(bool, patterns);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    // Only the rows from addPatternRows need the three extra names; the others run against the
    // four base companies.
    if (patterns)
        QVERIFY_THROWS_NO_EXCEPTION(addPatternCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    // Created before the dialog, so that errors raised while it opens or searches are collected
    // for the check below.
    const ExceptionRecorder errors;
    TF_PesquisaGlobal2 f;
    QStringList found;
    // The table counts operators from 0 and Open counts them from 1: op 2, "Finalizado", is passed
    // as 3. The steps then leave the operator as Open set it.
    whileShown(
        f, [&] { return f.Open(kSql, 1, 2, op + 1, pgWordSearch); },
        [&] {
            child<QLineEdit>(f, "Word_Search")->setText(typed);
            QTest::keyClick(child<QLineEdit>(f, "Word_Search"), Qt::Key_Return);
            found = columnValues(f, 0);
            f.reject();
        });
    QCOMPARE(errors.texts(), QStringList());
    // The statement has no order, so the codes are sorted before they are compared with the
    // expected list, which is in ascending order.
    found.sort();
    QCOMPARE(found, codes);
}

void tst_PesquisaGlobal::globalSearchFillsTheParameter_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("op"); // 0 "Conteúdo", 1 "Iniciado por", 2 "Finalizado por"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("patterns"); // with the names of addPatternCompanies
    for (Backend b : korva::test::allBackends()) {
        // The typed text is " bo ", yet no name has BO followed by a space. Finding FRIGORÍFICO
        // BOA VISTA and FRIGORÍFICO BOM JESUS shows that the trailing space is dropped and the
        // letters are raised.
        korva::test::newBackendRow(b, "content, raised a to z")
            << 0 << " bo " << QStringList{"1", "2"} << false;
        // The typed quote has to reach the database as text: "d'" becomes "D'" and finds D'ÁVILA
        // CARNES without ending a string in the statement.
        korva::test::newBackendRow(b, "starting with") << 1 << "d'" << QStringList{"4"} << false;
        korva::test::newBackendRow(b, "ending with") << 2 << "jesus" << QStringList{"2"} << false;
        // Only a to z are raised: a small accented letter does not match the capitals.
        korva::test::newBackendRow(b, "accented letters stay as typed")
            << 1 << QStringLiteral("frigorífico") << QStringList{} << false;
    }
    addPatternRows();
}

void tst_PesquisaGlobal::globalSearchFillsTheParameter() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(int, op);
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    QFETCH(bool, patterns);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    if (patterns)
        QVERIFY_THROWS_NO_EXCEPTION(addPatternCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    const ExceptionRecorder errors;
    // Turns op into the object name of the radio button to choose, so the order must match the op
    // column: op 2 picks RadioButton3.
    const char* const modes[] = {"RadioButton1", "RadioButton2", "RadioButton3"};
    TF_PesquisaGlobal f;
    // The statement raises the stored name with upper(), while the dialog raises the typed text
    // before it fills :WordSearch. It also sets its own order, so the codes found need no sorting
    // here.
    f.query().setSql(QStringLiteral("select codigo, razao from empresa_teste\n"
                                    "where upper(razao) like :WordSearch order by codigo"));
    f.ResultField = 1;
    f.WordSearch = true;
    QStringList atFirst;
    QStringList found;
    whileShown(
        f, [&] { return f.Open(); },
        [&] {
            // Read before a mode or a text is set, so it shows the rows that Open itself fetched.
            atFirst = columnValues(f, 0);
            child<QRadioButton>(f, modes[op])->setChecked(true);
            child<QLineEdit>(f, "Word_Search")->setText(typed);
            QTest::keyClick(child<QLineEdit>(f, "Word_Search"), Qt::Key_Return);
            found = columnValues(f, 0);
            f.reject();
        });
    QCOMPARE(errors.texts(), QStringList());
    // The empty search text of the first showing matches every row.
    QCOMPARE(atFirst, patterns ? QStringList({"1", "2", "3", "4", "5", "6", "7"})
                               : QStringList({"1", "2", "3", "4"}));
    QCOMPARE(found, codes);
}

void tst_PesquisaGlobal::globalTitleSortAlternates() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal f;
    // The first "where" is the sub-select's: the split happens there.
    f.query().setSql(
        QStringLiteral("select codigo, razao from empresa_teste where codigo in "
                       "(select codigo from empresa_teste where codigo < 4) order by codigo"));
    // The statement has no :WordSearch parameter to fill, unlike the one in
    // globalSearchFillsTheParameter.
    f.WordSearch = false;
    QStringList first;
    QStringList second;
    QString firstSql;
    QString secondSql;
    whileShown(
        f, [&] { return f.Open(); },
        [&] {
            // The rows and the statement are copied after each click, because the second click
            // replaces both.
            clickTitle(f, 1);
            first = columnValues(f, 1);
            firstSql = f.query().sqlText();
            clickTitle(f, 1);
            second = columnValues(f, 1);
            secondSql = f.query().sqlText();
            f.reject();
        });
    // The text before the first "where" keeps its trailing space and the rest is joined with
    // another, hence two spaces. The old "order by codigo" is gone, replaced by the clicked column
    // in quotes and a comment that names the direction.
    QCOMPARE(firstSql, QStringLiteral("select codigo, razao from empresa_teste  where codigo in "
                                      "(select codigo from empresa_teste where codigo < 4) "
                                      "order by \"razao\" ASC /* ORDER ASC */"));
    // Three names and not four: company 4 fails "codigo < 4", so the condition is still in force
    // after the statement was rebuilt.
    QCOMPARE(first,
             QStringList({"AÇOUGUE CENTRAL", "FRIGORÍFICO BOA VISTA", "FRIGORÍFICO BOM JESUS"}));
    QVERIFY2(secondSql.endsWith(QStringLiteral(" order by \"razao\" DESC /* ORDER DESC */")),
             qPrintable(secondSql));
    // The second click on the same title turns the order round and keeps the same three rows.
    QCOMPARE(second,
             QStringList({"FRIGORÍFICO BOM JESUS", "FRIGORÍFICO BOA VISTA", "AÇOUGUE CENTRAL"}));
}

void tst_PesquisaGlobal::globalFilterErrorGoesBack() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal f;
    // The "order by" of the sub-select comes before the outer "where": the split leaves
    // an empty condition, which the database refuses.
    const QString original = QStringLiteral(
        "select * from (select codigo, razao from empresa_teste order by codigo limit 3) v "
        "where codigo > 1");
    // As written, the statement is valid: the inner select yields codes 1 to 3 and the outer
    // condition leaves 2 and 3. Only the version rebuilt for a sort is refused.
    f.query().setSql(original);
    // Both recorders are in place before the dialog opens, so the failed sort can be checked by
    // its message box and by any exception that gets out.
    MessageBoxRecorder boxes;
    const ExceptionRecorder errors;
    QStringList after;
    QString sqlAfter;
    whileShown(
        f, [&] { return f.Open(); },
        [&] {
            // The click makes the dialog run the refused statement. What is read next is its state
            // after it has recovered.
            clickTitle(f, 1);
            after = columnValues(f, 0);
            sqlAfter = f.query().sqlText();
            f.reject();
        });
    // One box and no recorded exception: the dialog handles the database error itself and reports
    // it once.
    QCOMPARE(boxes.requests.size(), size_t(1));
    QCOMPARE(boxes.requests[0].text, QStringLiteral("Erro no filtro!"));
    QCOMPARE(boxes.requests[0].type, korva::forms::MessageType::Error);
    QCOMPARE(errors.texts(), QStringList());
    // The statement must come back letter for letter, and the grid must hold its rows again, 2 and
    // 3, not stay empty after the failure.
    QCOMPARE(sqlAfter, original);
    QCOMPARE(after, QStringList({"2", "3"}));
}

void tst_PesquisaGlobal::globalResultsSurviveACancel() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createCompanies(s));
    Database db;
    db.adoptHandle(s.db());
    TF_PesquisaGlobal f;
    f.query().setSql(QStringLiteral("select codigo, razao, cidade from empresa_teste "
                                    "order by codigo"));
    // Result fields count from 1, so 2 is razao and Open returns the name instead of the code.
    f.ResultField = 2;
    const QVariant accepted = whileShown(
        f, [&] { return f.Open(); },
        [&] {
            // Model rows count from 0, so row 2 is the third company. Enter in the grid accepts
            // it, which closes the dialog and lets Open return.
            auto* grid = child<QTableView>(f, "DBGrid1");
            grid->setCurrentIndex(grid->model()->index(2, 0));
            QTest::keyClick(grid, Qt::Key_Return);
        });
    QCOMPARE(accepted.toString(), QStringLiteral("AÇOUGUE CENTRAL"));
    // The same dialog object is shown again, since the results under test are kept in it. Escape
    // closes it without choosing a row.
    const QVariant cancelled = whileShown(
        f, [&] { return f.Open(); }, [&] { QTest::keyClick(&f, Qt::Key_Escape); });
    // A cancelled Open returns a null value, which is how a caller tells it from an accepted row.
    QVERIFY(cancelled.isNull());
    // Still company 3, the row accepted in the first showing: the cancelled one did not replace
    // it. GetResults also counts from 1, so 3 is cidade.
    QCOMPARE(f.GetResults(1).toInt(), 3);
    QCOMPARE(f.GetResults(3).toString(), QStringLiteral("Campo Grande"));
    // The statement selects three columns, so 4 is the first number out of range, and it throws
    // instead of returning a null value.
    QVERIFY_THROWS_EXCEPTION(korva::lookup::LookupError, f.GetResults(4));
}

QTEST_MAIN(tst_PesquisaGlobal)
#include "tst_pesquisaglobal.moc"
