// The print form's exports, read back from the files they write: the spreadsheet by the
// text test and by field type (cells, cell types, date formats, widths, sheet names and
// order), the PDF, the questions and messages, and files left intact when an export is
// refused or fails.

#include "ExportFixture.h"
#include "FormsTestSupport.h"
#include "XlsxProbe.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <forms/C_Print_Form5.h>
#include <forms/SpreadsheetPrograms.h>
#include <report/DataPipeline.h>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using korva::db::Backend;
using korva::db::Database;
using korva::db::Query;
using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// Runs the exports of TF_Print_Form5 and reads back what they wrote, spreadsheets through
// XlsxProbe and the PDF through pdftotext. A spreadsheet test fills a scratch database, lets a
// Database adopt its handle, opens a Query and hands that to the form. A MessageBoxRecorder made
// before the export gives the answer to its questions and keeps them for checking; an
// ExceptionRecorder does the same for errors that reach the application handler. exportar_excel
// and exportar_excel2 mostly run on the same data, so their different typing of cells shows.
const QString kOverwrite =
    QStringLiteral("O Arquivo informado já existe. \r\nDeseja sobrescrever o arquivo existente?");
const QString kSuccess = QStringLiteral("Relatório exportado com sucesso");
const QString kExcel2Error = QStringLiteral(
    "Erro ao Gerar Arquivo! Por favor verifique se esta instalado o programa: Office ou "
    "OpenOffice.");

// Runs an export as a button's handler would: through the guard, so an exception goes to
// the application exception handler.
void asHandler(QObject* sender, const std::function<void()>& work) {
    // The result of guard() is dropped: the tests judge the outcome by the recorders and the
    // files.
    guard(sender, work);
}

// The refusal of a text longer than a cell holds; `length` as the message writes it.
QString textTooLong(int line, const QString& column, const QString& length) {
    // line counts the records of the query from 1, without the title row: record 2 stands in row 3
    // of the sheet. column and length go in with one arg() call, so a percent sign in a column
    // name is not taken for a placeholder.
    return QStringLiteral("A linha %1 da consulta, coluna \"%2\", tem um texto de %3 caracteres; "
                          "uma célula da planilha comporta no máximo 32.767. A planilha não foi "
                          "gravada.")
        .arg(line)
        .arg(column, length);
}

// Joins type, value and format into one text such as "inlineStr:007@General", so a single
// comparison covers all three and a failure shows the whole cell.
QString describe(const XlsxCell& c) {
    return c.type + u':' + c.value + u'@' + c.format;
}

// Records the spreadsheet programs asked to open a file; each may be made to fail.
struct ProgramRecorder {
    QStringList opened;
    // The programs read these flags at each call, so a test may set them after the recorder is
    // made.
    bool defaultWorks = true;
    bool calcWorks = true;
    SpreadsheetPrograms previous;
    ProgramRecorder() {
        // Both functions hold this, so the recorder must stay where it was built for as long as
        // they are installed; the destructor puts the previous programs back.
        previous = setSpreadsheetPrograms(
            {[this](const QString& p) {
                 if (!defaultWorks)
                     throw SpreadsheetError(QStringLiteral("sem programa padrão"));
                 // Only a program that started is noted, and the prefix tells which of the two it
                 // was.
                 opened << QStringLiteral("default ") + p;
             },
             [this](const QString& p) {
                 if (!calcWorks)
                     throw SpreadsheetError(QStringLiteral("sem Calc"));
                 opened << QStringLiteral("calc ") + p;
             }});
    }
    ~ProgramRecorder() { setSpreadsheetPrograms(previous); }
};

} // namespace

class tst_Exports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test and each row. An export that leaves its wait cursor set,
    // on a failing path too, is caught here.
    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    void excelTypesCellsByTheTextTest_data() { korva::test::addBackendRows(); }
    void excelTypesCellsByTheTextTest();
    void excelExportsOnlyTheLeadingColumns_data() { korva::test::addBackendRows(); }
    void excelExportsOnlyTheLeadingColumns();
    void excelTextTest_data();
    void excelTextTest();
    void excel2TypesCellsByFieldType_data() { korva::test::addBackendRows(); }
    void excel2TypesCellsByFieldType();
    void longTexts_data();
    void longTexts();
    void emptyQuery_data() { korva::test::addBackendRows(); }
    void emptyQuery();
    void forwardOnlyQuery_data();
    void forwardOnlyQuery();
    void openQuestion_data();
    void openQuestion();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void missingFolder_data();
    void missingFolder();
    void failedExportKeepsTheExistingFile_data();
    void failedExportKeepsTheExistingFile();
    void pdfIsTheReport();

private:
    // One folder serves the whole run, so a file name used twice meets the earlier file, and
    // exportar_excel and exportar_pdf would then ask about overwriting it. Names therefore carry
    // the backend, or a test uses a folder of its own.
    QTemporaryDir m_dir;
};

void tst_Exports::excelTypesCellsByTheTextTest() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    // The query runs on the connection of the scratch database. s is declared before db and q and
    // so is destroyed after them.
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    const QString path = m_dir.filePath(QStringLiteral("excel-%1.xlsx").arg(int(backend)));
    const MessageBoxRecorder boxes;
    TF_Print_Form5 form;
    // With 0 as the last argument all seven columns are exported; a positive number limits them to
    // the leading ones.
    form.exportar_excel(q, path, 0);

    // A single box means that no overwrite question came first: the path is new in each row.
    QCOMPARE(boxes.requests.size(), size_t(1));
    QCOMPARE(boxes.requests[0].type, MessageType::Information);
    QCOMPARE(boxes.requests[0].text, kSuccess);

    const XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    QCOMPARE(x.sheets().size(), 1);
    const auto& cells = x.sheet(0).cells;
    const QStringList titles{"codigo", "nome",   "data_prevista_do_abate", "peso", "cabecas",
                             "abate",  "chegada"};
    for (int c = 0; c < titles.size(); ++c) {
        // The reference is built from one letter, A1 for c = 0 up to G1 for c = 6, which works for
        // at most 26 columns.
        const XlsxCell t = cells.value(QString(QChar(u'A' + c)) + u'1');
        QVERIFY2(t.isText(), qPrintable(describe(t)));
        // The letter case of the titles is left open.
        QCOMPARE(t.value.toLower(), titles[c]);
    }
    // A code with leading zeros keeps its text; one without becomes a number.
    QCOMPARE(describe(cells.value("A2")), QStringLiteral("inlineStr:007@General"));
    // Record 2 holds the code 123. Its type is checked apart from its value, which is compared as
    // a number and not as written.
    QVERIFY(cells.value("A3").isNumber());
    QCOMPARE(cells.value("A3").value.toDouble(), 123.0);
    QCOMPARE(cells.value("B2").value, QStringLiteral("Frigorífico Boa Vista"));
    // A date typed in the user's format becomes a date; another text stays text.
    QCOMPARE(cells.value("C2").format, QStringLiteral("dd/mm/yyyy"));
    // A date cell holds a day number, and only its format makes it a date, so both are checked.
    QCOMPARE(cells.value("C2").value.toDouble(), XlsxProbe::serial(QDate(2026, 12, 25)));
    QCOMPARE(describe(cells.value("C3")), QStringLiteral("inlineStr:não é data@General"));
    QCOMPARE(cells.value("D2").value.toDouble(), 1.5);
    QCOMPARE(cells.value("E2").value.toDouble(), 10.0);
    // Nulls write nothing.
    for (const char* ref : {"B3", "D3", "E3", "F3", "G3"})
        QVERIFY2(!cells.contains(QLatin1String(ref)), ref);
    // Date and date-time columns are dates on both backends (SQLite keeps them as text).
    QCOMPARE(cells.value("F2").format, QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(cells.value("F2").value.toDouble(), XlsxProbe::serial(QDate(2026, 12, 25)));
    QCOMPARE(cells.value("G2").format, QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    // Half past ten is 10.5 / 24 = 0.4375 of a day, added to the day number.
    QCOMPARE(cells.value("G2").value.toDouble(),
             XlsxProbe::serial(QDate(2026, 12, 24)) + 10.5 / 24);
    // Widths: title + 3 when the title is wider than the column, value + 10 when a value
    // is; a column nothing widened keeps the default.
    const QMap<int, double> widths = x.sheet(0).widths;
    // Widths are keyed by column number from 1. A missing key means that the export set no width,
    // as for codigo, peso and cabecas.
    QVERIFY(!widths.contains(1));
    // "Frigorífico Boa Vista" has 21 characters, so the column becomes 31 wide.
    QCOMPARE(widths.value(2), 21.0 + 10);
    // The title has 22 characters and the values only 10, so the title decides: 22 + 3 = 25.
    QCOMPARE(widths.value(3), 22.0 + 3);
    QVERIFY(!widths.contains(4));
    QVERIFY(!widths.contains(5));
    QCOMPARE(widths.value(6), 10.0 + 10);
    // A date with its time, such as 24/12/2026 10:30:00, takes 19 characters, which gives 29.
    QCOMPARE(widths.value(7), 19.0 + 10);
}

void tst_Exports::excelExportsOnlyTheLeadingColumns() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    const QString path = m_dir.filePath(QStringLiteral("two-%1.xlsx").arg(int(backend)));
    const MessageBoxRecorder boxes;
    TF_Print_Form5 form;
    form.exportar_excel(q, path, 2);
    const XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    QStringList refs = x.sheet(0).cells.keys();
    refs.sort();
    // B3 is absent because the second record has a null there; the columns from C on are absent
    // because of the limit of 2.
    QCOMPARE(refs, QStringList({"A1", "A2", "A3", "B1", "B2"}));
}

// The text test of exportar_excel, cell by cell, under the library's settings (decimal
// comma, dd/MM/yyyy): what reads as a number, what as a date, what stays text.
void tst_Exports::excelTextTest_data() {
    QTest::addColumn<QString>("text");
    // The type held in the variant says what the cell must be: a double for a number, a date-time
    // for a date, a string for text left as it was.
    QTest::addColumn<QVariant>("value"); // a number, a date-time or a text
    const QDate christmas(2026, 12, 25);
    QTest::newRow("a whole number") << "123" << QVariant(123.0);
    QTest::newRow("a decimal comma") << "1,5" << QVariant(1.5);
    QTest::newRow("a sign and blanks around") << " -0,25 " << QVariant(-0.25);
    QTest::newRow("no whole part") << ",5" << QVariant(0.5);
    QTest::newRow("an exponent") << "1,5e3" << QVariant(1500.0);
    QTest::newRow("zero") << "0" << QVariant(0.0);
    QTest::newRow("zero and a fraction") << "0,75" << QVariant(0.75);
    QTest::newRow("fifteen digits") << "123456789012345" << QVariant(123456789012345.0);
    // A zero followed by another digit marks a code, and as a number it would lose its zeros. "0"
    // and "0,75" are still numbers, since their zero is the whole integer part.
    QTest::newRow("a leading zero keeps a code") << "007" << QVariant("007");
    QTest::newRow("two zeros keep their text") << "00" << QVariant("00");
    // Spreadsheets keep 15 significant digits of a number, so a sixteenth could be lost; fifteen
    // is the longest that is converted.
    QTest::newRow("sixteen digits keep their text")
        << "1234567890123456" << QVariant("1234567890123456");
    // Under these settings the comma is the decimal sign, so neither this point nor the one in
    // "1.234,5" makes a number.
    QTest::newRow("a decimal point is no separator here") << "1.5" << QVariant("1.5");
    QTest::newRow("an exponent without digits") << "1e" << QVariant("1e");
    QTest::newRow("thousands separators") << "1.234,5" << QVariant("1.234,5");
    QTest::newRow("a date") << "25/12/2026" << QVariant(christmas.startOfDay());
    QTest::newRow("a date with blanks around")
        << " 25/12/2026 " << QVariant(christmas.startOfDay());
    QTest::newRow("a date with minutes")
        << "25/12/2026 10:30" << QVariant(QDateTime(christmas, QTime(10, 30)));
    QTest::newRow("a date with seconds")
        << "25/12/2026 10:30:15" << QVariant(QDateTime(christmas, QTime(10, 30, 15)));
    // A time of zero gives the plain date format, the same cell as for "25/12/2026".
    QTest::newRow("midnight is a date alone")
        << "25/12/2026 00:00:00" << QVariant(christmas.startOfDay());
    // The shape fits but the calendar has no such day, so the text is kept and not moved on into
    // March.
    QTest::newRow("a day that does not exist") << "31/02/2026" << QVariant("31/02/2026");
    // Day and hour must have two digits; a looser form stays as it was typed.
    QTest::newRow("a one-digit day") << "5/12/2026" << QVariant("5/12/2026");
    QTest::newRow("an hour past the day") << "25/12/2026 24:00" << QVariant("25/12/2026 24:00");
    QTest::newRow("a one-digit hour") << "25/12/2026 9:30" << QVariant("25/12/2026 9:30");
    QTest::newRow("the ISO form") << "2026-12-25" << QVariant("2026-12-25");
    QTest::newRow("a date and more") << "25/12/2026 lote 4" << QVariant("25/12/2026 lote 4");
}

void tst_Exports::excelTextTest() {
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(QStringLiteral("create table textos (t varchar(40))")));
    Database db;
    db.adoptHandle(s.db());
    Query ins(db);
    ins.setSql(QStringLiteral("insert into textos values (:t)"));
    // The text is bound as a parameter, so the blanks around some of the values reach the table
    // unchanged.
    ins.paramByName(QStringLiteral("t")).setAsString(text);
    ins.execSql();
    Query q(db);
    q.setSql(QStringLiteral("select t from textos"));
    q.open();
    const QTemporaryDir dir;
    // Each row has its own folder, so the file is new and no overwrite question comes up.
    const QString path = dir.filePath(QStringLiteral("t.xlsx"));
    const MessageBoxRecorder boxes;
    TF_Print_Form5 form;
    form.exportar_excel(q, path, 0);
    const XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    // Row 1 holds the title, so the only record is in A2.
    const XlsxCell cell = x.sheet(0).cells.value(QStringLiteral("A2"));
    switch (value.typeId()) {
    case QMetaType::Double:
        // The cell's own value is put into the expected text, so this line checks only type and
        // format. The number is compared next as a double, which leaves its spelling open.
        QCOMPARE(describe(cell), QStringLiteral("n:%1@General").arg(cell.value));
        QCOMPARE(cell.value.toDouble(), value.toDouble());
        break;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A value at midnight is expected in the date format without a time.
        const bool withTime = dt.time() != QTime(0, 0);
        QVERIFY2(cell.isNumber(), qPrintable(describe(cell)));
        QCOMPARE(cell.format,
                 withTime ? QStringLiteral("dd/mm/yyyy hh:mm:ss") : QStringLiteral("dd/mm/yyyy"));
        // The time is a fraction of the 86,400,000 milliseconds of a day: 10:30 is 37,800,000 of
        // them, or 0.4375.
        QCOMPARE(cell.value.toDouble(),
                 XlsxProbe::serial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
        break;
    }
    default:
        // A text must come back exactly as it went in, with no number or date format on its cell.
        QCOMPARE(describe(cell), QStringLiteral("inlineStr:%1@General").arg(value.toString()));
    }
}

void tst_Exports::excel2TypesCellsByFieldType() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    const QString path = m_dir.filePath(QStringLiteral("excel2-%1.xlsx").arg(int(backend)));
    // No answers the question whether to view the sheet, so no spreadsheet program is asked to
    // start.
    MessageBoxRecorder boxes(QMessageBox::No);
    TF_Print_Form5 form;
    form.exportar_excel2(q, path);

    QCOMPARE(boxes.requests.size(), size_t(1));
    QCOMPARE(boxes.requests[0].caption, QStringLiteral(".:: Processo Concluído ::."));
    QCOMPARE(boxes.requests[0].type, MessageType::Confirmation);
    QCOMPARE(boxes.requests[0].text,
             QStringLiteral("Exportação concluída! \r\nDeseja visualizar a planilha?"));

    XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    // The data goes to the first sheet; the second is there but empty.
    QCOMPARE(x.sheetNames(), QStringList({"Relatório", "Sheet2"}));
    QVERIFY(x.sheet(1).cells.isEmpty());
    const auto& cells = x.sheet(0).cells;
    QCOMPARE(cells.value("C1").value.toLower(), QStringLiteral("data_prevista_do_abate"));
    // Texts stay texts, leading zeros and dates typed as text included.
    QCOMPARE(describe(cells.value("A2")), QStringLiteral("inlineStr:007@General"));
    // exportar_excel turns this 123 into a number. Here the column's type decides, and a text
    // column gives text.
    QCOMPARE(describe(cells.value("A3")), QStringLiteral("inlineStr:123@General"));
    QCOMPARE(describe(cells.value("C2")), QStringLiteral("inlineStr:25/12/2026@General"));
    QVERIFY(cells.value("D2").isNumber());
    QCOMPARE(cells.value("D2").value.toDouble(), 1.5);
    QVERIFY(cells.value("E2").isNumber());
    QCOMPARE(cells.value("E2").value.toDouble(), 10.0);
    for (const char* ref : {"B3", "D3", "E3", "F3", "G3"})
        QVERIFY2(!cells.contains(QLatin1String(ref)), ref);
    // Date and date-time columns are dates on both backends (SQLite keeps them as text).
    QCOMPARE(cells.value("F2").format, QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(cells.value("F2").value.toDouble(), XlsxProbe::serial(QDate(2026, 12, 25)));
    QCOMPARE(cells.value("G2").format, QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    QCOMPARE(cells.value("G2").value.toDouble(),
             XlsxProbe::serial(QDate(2026, 12, 24)) + 10.5 / 24);

    // The form keeps its workbook: the next export has one more empty sheet, and an
    // existing file is replaced without a question.
    q.open();
    // The file from the first export still stands at this path. The count below grows by one only,
    // for the closing question, so nothing was asked about replacing it.
    form.exportar_excel2(q, path);
    QCOMPARE(boxes.requests.size(), size_t(2));
    // The probe has read the earlier file, so a new one has to be made to see the replacement.
    x = XlsxProbe(path);
    QCOMPARE(x.sheetNames(), QStringList({"Relatório", "Sheet2", "Sheet3"}));
    QCOMPARE(x.sheet(0).cells.value("B2").value, QStringLiteral("Frigorífico Boa Vista"));
}

void tst_Exports::emptyQuery() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    // No record matches, but the query still has its two columns.
    q.setSql(QStringLiteral("select codigo, nome from lote_teste where codigo = 'nenhum'"));
    q.open();
    const MessageBoxRecorder boxes;
    TF_Print_Form5 form;
    const QString excel = m_dir.filePath(QStringLiteral("empty-%1.xlsx").arg(int(backend)));
    form.exportar_excel(q, excel, 0);
    const XlsxProbe x(excel);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    QCOMPARE(x.sheets().size(), 1);
    // Without records exportar_excel leaves the sheet blank, titles included, and still writes a
    // valid file.
    QVERIFY(x.sheet(0).cells.isEmpty());

    const QString excel2 = m_dir.filePath(QStringLiteral("empty2-%1.xlsx").arg(int(backend)));
    form.exportar_excel2(q, excel2);
    const XlsxProbe x2(excel2);
    QVERIFY2(x2.isValid(), qPrintable(x2.error()));
    QStringList refs = x2.sheet(0).cells.keys();
    // exportar_excel2 differs here: it writes the titles even when no record follows.
    QCOMPARE(refs, QStringList({"A1", "B1"}));
}

void tst_Exports::forwardOnlyQuery_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<bool>("byFieldType"); // exportar_excel2, else exportar_excel
    // Each backend gets two rows, one for each way of typing the cells.
    for (const Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("by the text test")) << false;
        korva::test::newBackendRow(b, QStringLiteral("by field type")) << true;
    }
}

// A query that cannot go back, opened and standing on its first row, is read once from
// there: the same workbook as from a scrollable query. Moved past its first row, it cannot
// be exported whole, and nothing is written.
void tst_Exports::forwardOnlyQuery() {
    QFETCH(bool, byFieldType);
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    const MessageBoxRecorder boxes(QMessageBox::No);
    TF_Print_Form5 form;
    // Exports by the method the row asks for, so both queries of the test take the same path
    // through the form.
    const auto exportTo = [&](Query& q, const QString& path) {
        if (byFieldType)
            form.exportar_excel2(q, path);
        else
            form.exportar_excel(q, path, 0);
    };
    const QString tag = QStringLiteral("%1-%2").arg(int(backend)).arg(int(byFieldType));

    Query scrollable(db);
    scrollable.setSql(kLotsSql);
    scrollable.open();
    const QString expectedPath = m_dir.filePath(QStringLiteral("scrollable-%1.xlsx").arg(tag));
    // The workbook from the scrollable query is the pattern that the forward-only one is measured
    // against.
    exportTo(scrollable, expectedPath);
    scrollable.close();
    const XlsxProbe expected(expectedPath);
    QVERIFY2(expected.isValid(), qPrintable(expected.error()));

    Query once(db);
    // The mode is set before the query is opened, as it governs how the records are fetched.
    once.setForwardOnly(true);
    once.setSql(kLotsSql);
    once.open();
    const QString path = m_dir.filePath(QStringLiteral("forward-%1.xlsx").arg(tag));
    exportTo(once, path);
    const XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    const XlsxSheet& sheet = x.sheet(0);
    // Titles and both records.
    QVERIFY(sheet.cells.contains(QStringLiteral("A3")));
    // The cell references must agree first; then every value() lookup in the loop below finds its
    // key. The check on A3 above keeps two sheets without records from passing as equal.
    QCOMPARE(sheet.cells.keys(), expected.sheet(0).cells.keys());
    for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend(); ++it)
        QCOMPARE(describe(it.value()), describe(expected.sheet(0).cells.value(it.key())));
    // Equal widths show that the single pass measured the values of both records.
    QCOMPARE(sheet.widths, expected.sheet(0).widths);
    once.close();

    Query moved(db);
    moved.setForwardOnly(true);
    moved.setSql(kLotsSql);
    moved.open();
    // This steps to the second record, and a forward-only query cannot return to the first.
    moved.next();
    const QString refused = m_dir.filePath(QStringLiteral("moved-%1.xlsx").arg(tag));
    const size_t boxesBefore = boxes.requests.size();
    // The two methods refuse differently: exportar_excel2 shows its own message, while
    // exportar_excel lets QueryUsageError out to its caller, which is the test itself since no
    // guard stands between.
    if (byFieldType) {
        form.exportar_excel2(moved, refused);
        QCOMPARE(boxes.requests.size(), boxesBefore + 1);
        QCOMPARE(boxes.requests.back().text, kExcel2Error);
    } else {
        QVERIFY_THROWS_EXCEPTION(korva::db::QueryUsageError,
                                 form.exportar_excel(moved, refused, 0));
    }
    // The refusal has to come before a file is created at the path.
    QVERIFY(!QFileInfo::exists(refused));
}

void tst_Exports::openQuestion_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("defaultWorks");
    QTest::addColumn<bool>("calcWorks");
    QTest::addColumn<QString>("opened"); // "default", "calc" or empty
    QTest::addColumn<bool>("warned");
    // The working flags make no difference in this row: after No, neither program is called.
    QTest::newRow("No opens nothing") << QMessageBox::No << true << true << QString() << false;
    QTest::newRow("Yes opens with the default program")
        << QMessageBox::Yes << true << true << "default" << false;
    // Calc is the second choice, tried only when the default program throws SpreadsheetError.
    QTest::newRow("without a default program, Calc")
        << QMessageBox::Yes << false << true << "calc" << false;
    QTest::newRow("neither starts: the warning")
        << QMessageBox::Yes << false << false << QString() << true;
}

void tst_Exports::openQuestion() {
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, defaultWorks);
    QFETCH(bool, calcWorks);
    QFETCH(QString, opened);
    QFETCH(bool, warned);
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    ProgramRecorder programs;
    // The flags are set after the recorder has been installed and before the export, which is when
    // they are read.
    programs.defaultWorks = defaultWorks;
    programs.calcWorks = calcWorks;
    MessageBoxRecorder boxes(answer);
    TF_Print_Form5 form;
    // All rows share this path. exportar_excel2 replaces the file without a question, so the count
    // of boxes is the same in each row.
    const QString path = m_dir.filePath(QStringLiteral("open.xlsx"));
    form.exportar_excel2(q, path);
    // At most one entry is expected: once the default program has started, Calc is not tried as
    // well.
    QCOMPARE(programs.opened, opened.isEmpty() ? QStringList() : QStringList{opened + u' ' + path});
    // The first box is the question whether to view the sheet; a second one, the warning, appears
    // only when both programs fail.
    QCOMPARE(boxes.requests.size(), size_t(warned ? 2 : 1));
    if (warned) {
        const MessageRequest& w = boxes.requests[1];
        QCOMPARE(w.type, MessageType::Warning);
        QCOMPARE(w.caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(w.text, QStringLiteral("Não foi possível iniciar o Microsoft Excel ou o "
                                        "OpenOffice.\r\nVerifique se algum destes softwares "
                                        "estão instalado!"));
    }
    // The file stays, whatever the answer and whether or not a program started.
    QVERIFY(QFile::exists(path));
}

void tst_Exports::overwriteQuestion_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("excel, No leaves the file") << "excel" << QMessageBox::No << true << false;
    QTest::newRow("excel, Yes replaces it") << "excel" << QMessageBox::Yes << true << true;
    QTest::newRow("pdf, No leaves the file") << "pdf" << QMessageBox::No << true << false;
    QTest::newRow("pdf, Yes replaces it") << "pdf" << QMessageBox::Yes << true << true;
    // The No here answers the question whether to view the sheet; it has no say in the
    // replacement.
    QTest::newRow("excel2 replaces without asking") << "excel2" << QMessageBox::No << false << true;
}

void tst_Exports::overwriteQuestion() {
    QFETCH(QString, kind);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    korva::report::MemoryPipeline rows({QStringLiteral("N")}, {{1}, {2}});
    const Relatorio report = sampleReport(rows, QStringLiteral("N"));

    // The name has no extension, so the kind of file written has to follow from the method called.
    // Two rows share each of the excel and pdf names.
    const QString path = m_dir.filePath(QStringLiteral("existing-") + kind);
    const QByteArray before = "the user's own file";
    {
        // The block closes the file, so its bytes are on disk before the export starts. Truncating
        // clears what an earlier row left at the same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
    }
    const ExceptionRecorder errors;
    MessageBoxRecorder boxes(answer);
    TF_Print_Form5 form;
    asHandler(&form, [&] {
        if (kind == u"excel")
            form.exportar_excel(q, path, 0);
        else if (kind == u"excel2")
            form.exportar_excel2(q, path);
        else
            form.exportar_pdf(report, path);
    });
    QCOMPARE(errors.texts(), QStringList());
    // The overwrite question, if there is one, comes first. For exportar_excel2 the first box
    // carries another text, so this gives false as expected.
    QCOMPARE(!boxes.requests.empty() && boxes.requests[0].text == kOverwrite, asked);
    if (asked) {
        QCOMPARE(boxes.requests[0].type, MessageType::Warning);
        QCOMPARE(boxes.requests[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
    const QByteArray after = fileBytes(path);
    QCOMPARE(after != before, replaced);
    // A replaced file is known by its first bytes: a spreadsheet is a ZIP archive and starts with
    // PK, a PDF with %PDF-. When the file is kept, the question must be the only box, with no
    // report of success.
    if (replaced)
        QVERIFY(after.startsWith(kind == u"pdf" ? "%PDF-" : "PK"));
    else
        QCOMPARE(boxes.requests.size(), size_t(1));
}

void tst_Exports::missingFolder_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("excel: to the exception handler") << "excel";
    QTest::newRow("excel2: its own message") << "excel2";
    QTest::newRow("pdf: to the exception handler") << "pdf";
}

void tst_Exports::missingFolder() {
    QFETCH(QString, kind);
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    korva::report::MemoryPipeline rows({QStringLiteral("N")}, {{1}});
    const Relatorio report = sampleReport(rows, QStringLiteral("N"));
    // The folder nao-existe is not there, and no export may create it.
    const QString path = m_dir.filePath(QStringLiteral("nao-existe/relatorio.xlsx"));
    const ExceptionRecorder errors;
    const MessageBoxRecorder boxes(QMessageBox::Yes);
    TF_Print_Form5 form;
    asHandler(&form, [&] {
        if (kind == u"excel")
            form.exportar_excel(q, path, 0);
        else if (kind == u"excel2")
            form.exportar_excel2(q, path);
        else
            form.exportar_pdf(report, path);
    });
    QVERIFY(!QFile::exists(path));
    // exportar_excel2 turns the failure into its own message, so nothing reaches the exception
    // handler. The other two throw, and the guard passes that on without showing a box.
    if (kind == u"excel2") {
        QCOMPARE(errors.reports.size(), size_t(0));
        QCOMPARE(boxes.requests.size(), size_t(1));
        QCOMPARE(boxes.requests[0].text, kExcel2Error);
        QCOMPARE(boxes.requests[0].type, MessageType::Information);
    } else {
        QCOMPARE(errors.reports.size(), size_t(1));
        QVERIFY(boxes.requests.empty()); // no success reported
    }
}

// A text of up to a cell's 32,767 characters is written whole, and its column stops at
// the format's widest, 255; a longer one refuses the export with a message naming its row
// and column, and nothing is written.
void tst_Exports::longTexts_data() {
    korva::test::addBackendColumn();
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("width"); // of the long text's column; 0: none set
    const QString refused = textTooLong(2, QStringLiteral("longo"), QStringLiteral("32.768"));
    for (Backend b : korva::test::allBackends()) {
        // The usual rule would give 300 + 10 = 310, which is cut to 255.
        korva::test::newBackendRow(b, QStringLiteral("excel: 300 characters widen their column "
                                                     "to the format's widest"))
            << "excel" << 300 << QString() << 255.0;
        korva::test::newBackendRow(b, QStringLiteral("excel: 32,767 characters fill a cell"))
            << "excel" << 32767 << QString() << 255.0;
        korva::test::newBackendRow(b, QStringLiteral("excel: 32,768 characters are refused"))
            << "excel" << 32768 << refused << 0.0;
        // exportar_excel2 sets no width for the column, hence the 0 in its rows.
        korva::test::newBackendRow(b, QStringLiteral("excel2: 32,767 characters fill a cell"))
            << "excel2" << 32767 << QString() << 0.0;
        korva::test::newBackendRow(b, QStringLiteral("excel2: 32,768 characters are refused"))
            << "excel2" << 32768 << refused << 0.0;
    }
}

void tst_Exports::longTexts() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, kind);
    QFETCH(int, length);
    QFETCH(QString, refusal);
    QFETCH(double, width);
    QVERIFY_THROWS_NO_EXCEPTION(
        s.exec(QStringLiteral("create table notas (curto varchar(10), longo text)")));
    // Accented letters: characters, not bytes, are counted.
    const QString longText = QString(length, u'ç');
    QVERIFY_THROWS_NO_EXCEPTION(s.exec(
        QStringLiteral("insert into notas values ('a', 'curta'), ('b', '%1')").arg(longText)));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    // The order matters: 'a' comes first, so the long text is always record 2 and lands in B3.
    q.setSql(QStringLiteral("select curto, longo from notas order by curto"));
    q.open();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notas.xlsx"));
    const ExceptionRecorder errors;
    const MessageBoxRecorder boxes(QMessageBox::No);
    TF_Print_Form5 form;
    asHandler(&form, [&] {
        if (kind == u"excel")
            form.exportar_excel(q, path, 0);
        else
            form.exportar_excel2(q, path);
    });
    // A refusal for length is shown as the export's own warning, so in no row does an exception
    // reach the handler.
    QCOMPARE(errors.texts(), QStringList());
    // Each row shows one box: the refusal, the success notice of exportar_excel or the closing
    // question of exportar_excel2.
    QCOMPARE(boxes.requests.size(), size_t(1));
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.requests[0].type, MessageType::Warning);
        QCOMPARE(boxes.requests[0].text, refusal);
        QVERIFY(QDir(dir.path()).isEmpty());
        // After a refusal there is no workbook to open, so the checks below do not apply.
        return;
    }
    const XlsxProbe x(path);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    QCOMPARE(x.sheet(0).cells.value(QStringLiteral("B3")).value, longText);
    if (width > 0)
        QCOMPARE(x.sheet(0).widths.value(2), width);
    else
        QVERIFY(!x.sheet(0).widths.contains(2));
}

void tst_Exports::failedExportKeepsTheExistingFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("columns");     // exportar_excel's NumeroTotalColunas
    QTest::addColumn<QString>("refusal"); // the export's own message; empty: to the handler
    const QString tooLong = textTooLong(1, QStringLiteral("longo"), QStringLiteral("40.000"));
    // The query has two columns, curto and longo, and three are asked for. No message of the
    // export's own is expected, so the error goes to the handler.
    QTest::newRow("excel: more columns than the query has") << "excel" << 3 << QString();
    QTest::newRow("excel: a text longer than a cell holds") << "excel" << 0 << tooLong;
    QTest::newRow("excel2: a text longer than a cell holds") << "excel2" << 0 << tooLong;
    QTest::newRow("pdf: a field the report's data lacks") << "pdf" << 0 << QString();
}

void tst_Exports::failedExportKeepsTheExistingFile() {
    QFETCH(QString, kind);
    QFETCH(int, columns);
    QFETCH(QString, refusal);
    korva::test::ScratchDatabase s(Backend::SQLite);
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    // The record is made of literals, so no table is needed. The 40,000 characters are over the
    // 32,767 that a cell holds.
    q.setSql(QStringLiteral("select 'a' as curto, '") + QString(40000, u'x') +
             QStringLiteral("' as longo"));
    q.open();
    korva::report::MemoryPipeline rows({QStringLiteral("N")}, {{1}});
    // The report asks for a field that the pipeline, which has only N, does not offer.
    const Relatorio report = sampleReport(rows, QStringLiteral("NAO_EXISTE"));
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept-") + kind);
    const QByteArray before = "yesterday's export";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
    }
    const ExceptionRecorder errors;
    // Yes lets the overwrite question through, so the export goes on to the failure under test and
    // does not end with the question.
    const MessageBoxRecorder boxes(QMessageBox::Yes);
    TF_Print_Form5 form;
    asHandler(&form, [&] {
        if (kind == u"excel")
            form.exportar_excel(q, path, columns);
        else if (kind == u"excel2")
            form.exportar_excel2(q, path);
        else
            form.exportar_pdf(report, path);
    });
    // The old bytes must survive even though the overwriting was agreed to: a failed export may
    // not touch the file first.
    QCOMPARE(fileBytes(path), before);
    // Only the overwrite question and the export's own refusal, or the error handler:
    // never a success.
    QStringList shown;
    // The overwrite question comes up for some of the kinds only, so it is left out before the
    // comparison.
    for (const MessageRequest& r : boxes.requests)
        if (r.text != kOverwrite)
            shown << r.text;
    QCOMPARE(shown, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // Each failure is told once: by the export's own message or through the handler, not both.
    QCOMPARE(errors.reports.size(), size_t(refusal.isEmpty() ? 1 : 0));
    // Nothing left beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept-") + kind});
}

void tst_Exports::pdfIsTheReport() {
    korva::report::MemoryPipeline rows({QStringLiteral("N")}, {{QStringLiteral("Lote 4711")}});
    const Relatorio report = sampleReport(rows, QStringLiteral("N"));
    const MessageBoxRecorder boxes;
    TF_Print_Form5 form;
    const QString path = m_dir.filePath(QStringLiteral("lotes.pdf"));
    form.exportar_pdf(report, path);
    QCOMPARE(boxes.requests.size(), size_t(1));
    QCOMPARE(boxes.requests[0].text, kSuccess);
    QProcess text;
    // The dash sends the extracted text to standard output. The program pdftotext must be
    // installed where the system finds it; if it cannot start, waitForFinished() gives false and
    // the test fails.
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    // This heading is not in the rows given above, so it shows that the report's fixed texts are
    // printed; the next check does the same for the value of the field.
    QVERIFY2(content.contains(QStringLiteral("Lotes do abate")), qPrintable(content));
    QVERIFY2(content.contains(QStringLiteral("Lote 4711")), qPrintable(content));
}

QTEST_MAIN(tst_Exports)
#include "tst_exports.moc"
