// korva-antemortem run as a process on a demo plant of the test's own, on both backends:
// the merged PDF (front pages, then the back page), the form's warnings with nothing
// written, the exports against the query's rows, and the command line's options.

#include "ProgramRuns.h"

#include <db/Database.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/AnteMortemQuery.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using korva::antemortem::AnteMortemQuery;
using korva::db::Backend;
using korva::test::messages;
using korva::test::pageCount;
using korva::test::Result;
using korva::test::runProcess;
using korva::test::ScratchDatabase;

namespace {

// The demo plant's first day. Other forms of it stand as literals further down: 16/12/2026 on the
// command lines, 2026-12-16 in the SQL of unprintableNumberStopsTheRun, and 15/12/2026, the day
// before, in the page text of mergedPdf. A change here must be made there too.
const QDate kDay(2026, 12, 16);

// Text of one page, counted from 1, taken from pdftotext's standard output: the same number as
// first and last page limits it to that page. The exit code is not looked at, so callers pass a
// page they know exists.
QString pageText(const QString& pdf, int page) {
    const QString n = QString::number(page);
    return runProcess(QStringLiteral("pdftotext"),
                      {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")})
        .out;
}

// Counts words on the pages by asking for the bounding-box output, in which each word is an
// element of its own. The space in the search text keeps it to opening tags that carry
// coordinates.
int wordCount(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdftotext"),
                                {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // For two words the output holds two opening tags and two closing ones; a closing tag starts
    // with "</", so the count is 2 and not 4.
    return static_cast<int>(r.out.count(QStringLiteral("<word ")));
}

// A CSV file (RFC 4180) as rows of fields.
QList<QStringList> parseCsv(const QString& text) {
    // Three levels build up together: characters go into field, finished fields into row, finished
    // rows into rows. For example a,"b ""c""",d and a line end give one row of a, b "c" and d.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // While this is true, commas and line breaks are plain text of the field, so a quoted value
    // may run over several lines.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be tried before the closing quote: the other way round, the
            // first of the two would end the field. The index check keeps the look ahead inside
            // the text when a quote is the last character.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                // Steps over the second quote of the pair, which would otherwise be read as the
                // end of the field.
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            // Only CR followed by LF ends a row. A lone LF or CR outside quotes stays in the
            // field, so an export with other line ends would not match the expected rows.
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Keeps a last row that has no line end. After a final CR LF both row and field are empty, so
    // the usual ending adds no extra empty row.
    if (!row.isEmpty() || !field.isEmpty())
        rows << (row << field);
    return rows;
}

// The text form in which an expected value is compared with the CSV, and with the JSON values that
// are not numbers. It has to agree with what the program writes for the same type.
QString cell(const QVariant& v) {
    // Nulls come first because a null value can still carry a type: a null double would otherwise
    // turn into "0" instead of an empty field.
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    // Fifteen significant digits hide the noise of binary fractions: 0.30000000000000004 gives
    // 0.3, and 12.0 gives 12 with no decimal point.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// The names in the order of the query's columns. The tests use a name's place in this list as the
// index into a row and into a CSV line, so the three orders must stay the same. A name that is not
// in the list gives index -1, which is not a valid place in a row.
QStringList columnNames() {
    QStringList names;
    for (const auto& c : AnteMortemQuery::columns())
        names << c.name;
    return names;
}

// A demo plant on a scratch database and the command-line arguments that reach it.
// The demo plant, and the report's rows as the query gives them on the test's own connection.
class DemoPlant : public korva::test::DemoPlant {
public:
    using korva::test::DemoPlant::DemoPlant;

    // Runs the query inside the test process on the connection the scratch database already has.
    // The expected values thus come from AnteMortemQuery itself: the export tests check that the
    // program carries the rows over unchanged, not that the query is right. The query has to be
    // opened before its rows are read, and the rows are returned by value because both local
    // objects end here.
    QList<QVariantList> rows(const korva::antemortem::ReportParams& params) {
        korva::db::Database db(QStringLiteral("cli_test"));
        db.adoptHandle(scratch.db());
        AnteMortemQuery q(db);
        q.open(params);
        return q.rows();
    }
};

} // namespace

// Qt Test calls the private slots as test functions, and a slot with the suffix _data supplies the
// rows for the test it is named after. Each test makes its own plant and folders, so none builds
// on the result of an earlier one. What they share is m_runtime and the process environment, which
// the started programs inherit; a test that changes a variable must put it back even when a check
// fails, since a failing check returns from the function at once.
class tst_AnteMortemCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others, and a skip or failure here keeps them from
    // running.
    void initTestCase();
    // The rows must offer a column called backend, because the test fetches its value by that
    // name.
    void mergedPdf_data() { korva::test::addBackendRows(); }
    void mergedPdf();
    void sameFileOnBothBackends();
    void exportsMatchRows_data() { korva::test::addBackendRows(); }
    void exportsMatchRows();
    void warnings_data();
    void warnings();
    void unwritableExportStopsTheRun();
    void unprintableNumberStopsTheRun_data();
    void unprintableNumberStopsTheRun();
    void defaultDateAndFolder();
    void databaseFromTheSettings_data() { korva::test::addBackendRows(); }
    void databaseFromTheSettings();
    void noDatabaseAnywhereSaysWhereToName();
    void hiddenTravelTime();
    void emptyConfigurationLeavesOutBackPage();
    void commandLineErrors_data();
    void commandLineErrors();
    void plantedLinksAreRefused_data();
    void plantedLinksAreRefused();
    void sharedOutputPathsAreRefused_data();
    void sharedOutputPathsAreRefused();
    void aHeldFolderLockIsAClearError();
    void resourceLimitsAreMessages_data();
    void resourceLimitsAreMessages();
    void argumentsThatAreNotUtf8AreRefused();
    void anOpenerThatDoesNotRunIsAnError();
    void openPrivateFolderIsRefused();
    void fullDiskNamesTheCause();
    void concurrentRunsKeepTheirOwnPages();

private:
    // Starts the built program, whose path comes in as a macro at compile time. The result holds
    // the exit code and both output streams, and the tests read the exit codes as 1 for a warning
    // of the form, 2 for a refused command line and 3 for a run that failed.
    Result runCli(const QStringList& args) {
        return runProcess(QStringLiteral(KORVA_ANTEMORTEM_BIN), args);
    }
    // A member and not a local of initTestCase, because the folder is deleted with its object and
    // two environment variables point to it for the whole test run.
    QTemporaryDir m_runtime;
};

void tst_AnteMortemCli::initTestCase() {
    // A missing program fails the test here, with the cause plain, whereas missing PDF tools in
    // the next step skip it.
    QVERIFY(QFileInfo(QStringLiteral(KORVA_ANTEMORTEM_BIN)).isExecutable());
    if (runProcess(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}).exitCode != 0)
        QSKIP("pdfinfo and pdftotext (poppler-utils) are not installed");
    // The program's private folder and Qt's runtime folder go to places of the test's own.
    QVERIFY(m_runtime.isValid());
    // A runtime folder has to belong to its user alone, mode 0700. Qt complains on standard error
    // about one with other permissions, and mergedPdf expects no messages there.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // defaultDateAndFolder looks for the program's private folder below this path.
    // openPrivateFolderIsRefused replaces the variable for one run and then sets it back.
    qputenv("TMPDIR", QFile::encodeName(m_runtime.path()));
}

// Checks a complete successful run: what is printed, which files are left, how the merged document
// is put together from its two parts, and that a second run gives the same bytes.
void tst_AnteMortemCli::mergedPdf() {
    QFETCH(Backend, backend);
    KORVA_SKIP_UNLESS_AVAILABLE(backend);
    DemoPlant plant(backend, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;

    const Result r = runCli(plant.databaseArgs() +
                            QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                        QStringLiteral("--output"), out.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(messages(r.err), QStringList());
    const QString merged = QDir(out.path()).filePath(QStringLiteral("AnteMortem.pdf"));
    // The whole standard output must be the path of the merged file and one line end, so that a
    // script can take it as it stands.
    QCOMPARE(r.out, merged + u'\n');
    const QString front = QDir(out.path()).filePath(QStringLiteral("relatorio.pdf"));
    const QString back = QDir(out.path()).filePath(QStringLiteral("verso.pdf"));
    QVERIFY(QFileInfo(front).isFile());
    QVERIFY(QFileInfo(back).isFile());
    // Nothing half-written stays behind: the set and the folder's lock file.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral(".korva.lock"), QStringLiteral("AnteMortem.pdf"),
                          QStringLiteral("relatorio.pdf"), QStringLiteral("verso.pdf")}));

    const int frontPages = pageCount(front);
    QVERIFY(frontPages >= 2); // sixty lots do not fit on one page
    QCOMPARE(pageCount(back), 1);
    // The merged file is the front pages plus the single back page: three front pages, for
    // instance, make four.
    QCOMPARE(pageCount(merged), frontPages + 1);
    // Each front page is compared with the same page of the separate file, and must also repeat
    // the heading and the date, so that a report of several pages is not right on its first page
    // alone.
    for (int page = 1; page <= frontPages; ++page) {
        const QString text = pageText(merged, page);
        QCOMPARE(text, pageText(front, page));
        QVERIFY(text.contains(QStringLiteral(
            "COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 16/12/2026, O SEGUINTE ABATE:")));
        // The notice is dated one day before the slaughter it announces: 16/12/2026 gives
        // 15/12/2026.
        QVERIFY(text.contains(QStringLiteral("Data: 15/12/2026")));
    }
    // The back page comes last, so its number in the merged file is one more than the count of
    // front pages, while in its own file it is page 1.
    const QString backText = pageText(merged, frontPages + 1);
    QCOMPARE(backText, pageText(back, 1));
    QVERIFY(backText.contains(QStringLiteral("ANTE MORTEM")));
    // The heading of the front pages must be absent, which shows that the last page is not a front
    // page repeated.
    QVERIFY(!backText.contains(QStringLiteral("COMUNICAMOS")));

    // The same data give the same file.
    const QByteArray first = [&] {
        // The bytes are read now because the next run writes to the same path. A file that cannot
        // be opened gives an empty array, and the comparison at the end then fails.
        QFile f(merged);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The second run goes into the same folder, so it also shows that an earlier set of files can
    // be replaced.
    QCOMPARE(runCli(plant.databaseArgs() + QStringList{QStringLiteral("--date"),
                                                       QStringLiteral("16/12/2026"),
                                                       QStringLiteral("--output"), out.path()})
                 .exitCode,
             0);
    QFile again(merged);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // Compared with a plain == so that a failure does not print the PDF's bytes.
    QVERIFY(again.readAll() == first);
}

void tst_AnteMortemCli::sameFileOnBothBackends() {
    // The same plant on SQLite and on PostgreSQL prints the same document, byte for byte.
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
    // Filled in the order of the loop: index 0 is SQLite and index 1 is PostgreSQL.
    QByteArray merged[2];
    int i = 0;
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        // Declared inside the loop, so the first plant is gone before the second is made.
        DemoPlant plant(backend, kDay);
        QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
        QTemporaryDir out;
        const Result r = runCli(plant.databaseArgs() +
                                QStringList{"--date", "16/12/2026", "--output", out.path()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QFile f(out.filePath(QStringLiteral("AnteMortem.pdf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        merged[i++] = f.readAll();
    }
    // Two empty arrays are equal too, so the comparison below would mean nothing without this
    // check.
    QVERIFY(!merged[0].isEmpty());
    QVERIFY(merged[0] == merged[1]);
}

// Compares every value of both exports with the rows the query gives for the same day, company and
// order. The CSV is checked by position, the JSON by column name.
void tst_AnteMortemCli::exportsMatchRows() {
    QFETCH(Backend, backend);
    KORVA_SKIP_UNLESS_AVAILABLE(backend);
    DemoPlant plant(backend, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir scratch;
    // The exports go into the report's folder, which this run makes.
    const QDir out(scratch.filePath(QStringLiteral("new")));
    // Both paths lie in a folder that does not exist yet, so the run has to make the output folder
    // before it writes the exports.
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));
    const QString jsonPath = out.filePath(QStringLiteral("rows.json"));

    const Result r = runCli(
        plant.databaseArgs() +
        QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                    QStringLiteral("--company"), QStringLiteral("0"), QStringLiteral("--order"),
                    QStringLiteral("sequence"), QStringLiteral("--output"), out.path(),
                    QStringLiteral("--csv"), csvPath, QStringLiteral("--json"), jsonPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // These parameters must say the same as the command line above: the day, company 0 and the
    // order by sequence. If one of them changes alone, the rows differ in number or order.
    const QList<QVariantList> expected =
        plant.rows({kDay, 0, korva::antemortem::Ordering::Sequence});
    // Guards the loops below, which would check nothing if the query gave no rows.
    QVERIFY(expected.size() > 40);
    const QStringList columns = columnNames();

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
    // One line more than there are rows, for the header with the column names.
    QCOMPARE(csv.size(), expected.size() + 1);
    QCOMPARE(csv.first(), columns);
    // Because of the header, row i of the query is line i + 1 of the CSV.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QStringList want;
        for (const QVariant& v : expected.at(i))
            want << cell(v);
        QCOMPARE(csv.at(i + 1), want);
    }

    QFile jsonFile(jsonPath);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonFile.readAll(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray array = doc.array();
    QCOMPARE(array.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        // With the count equal and each column looked up by name below, an object can have neither
        // a column too many nor one under another name.
        QCOMPARE(object.keys().size(), columns.size());
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QVariant want = expected.at(i).at(c);
            // A key that is not there gives an undefined value, not a null one, so a missing
            // column does not pass for an empty value.
            const QJsonValue got = object.value(columns.at(c));
            // JSON keeps null apart from empty text. The CSV has no such difference, and there the
            // same value is an empty field.
            if (want.isNull())
                QVERIFY2(got.isNull(), qPrintable(columns.at(c)));
            else if (got.isDouble())
                QCOMPARE(got.toDouble(), want.toDouble());
            else
                QCOMPARE(got.toString(), cell(want));
        }
    }
}

// The expected texts come from the constants of the report's own header, so a change of wording
// there needs no change here. In the third row the day has lots, and it is the company that leaves
// the report empty.
void tst_AnteMortemCli::warnings_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString noDate = QString::fromUtf16(korva::antemortem::kNoDateMessage);
    const QString noData = QString::fromUtf16(korva::antemortem::kNoDataMessage);
    QTest::newRow("empty date") << QStringList{"--date", ""} << noDate;
    QTest::newRow("a day without lots") << QStringList{"--date", "01/01/2030"} << noData;
    QTest::newRow("an unknown company")
        << QStringList{"--date", "16/12/2026", "--company", "99"} << noData;
}

void tst_AnteMortemCli::warnings() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    DemoPlant plant(Backend::SQLite, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    // Neither this folder nor the CSV exists before the run, so finding one afterwards would show
    // that the program wrote something before it gave the warning.
    const QString folder = out.filePath(QStringLiteral("pdf"));
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));

    const Result r =
        runCli(plant.databaseArgs() + args +
               QStringList{QStringLiteral("--output"), folder, QStringLiteral("--csv"), csvPath});
    QCOMPARE(r.exitCode, 1);
    // Compared as the bare text: these warnings do not carry the program's name in front, as the
    // errors of the other tests do.
    QCOMPARE(messages(r.err), QStringList{message});
    // With no report there is no path to print, so standard output must be empty.
    QCOMPARE(r.out, QString());
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(csvPath));
}

// An export that cannot be written stops the run after the query (whose pages were already
// being prepared on another thread) and before any file is written; the run ends at once.
void tst_AnteMortemCli::unwritableExportStopsTheRun() {
    DemoPlant plant(Backend::SQLite, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("pdf"));
    // The folder "missing" is not there. The program makes the output folder when needed, but for
    // this export path it is expected to stop, with exit code 3.
    const QString csvPath = out.filePath(QStringLiteral("missing/rows.csv"));
    const Result r =
        runCli(plant.databaseArgs() +
               QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                           QStringLiteral("--output"), folder, QStringLiteral("--csv"), csvPath});
    QCOMPARE(r.exitCode, 3);
    // The message has to name the folder that is lacking, which is what the user must put right.
    QVERIFY2(r.err.contains(QDir::toNativeSeparators(out.filePath(QStringLiteral("missing")))),
             qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(csvPath));
}

// A number of a lot that cannot be printed as what it is (a head count of 1e308 would print
// as a wrapped integer, an infinite travel time as "inf", which is not JSON) ends the run
// with a message naming the lot and the field: no page, CSV or JSON is written.
void tst_AnteMortemCli::unprintableNumberStopsTheRun_data() {
    // Each row has a statement whose %1 the test replaces by the lot's id, and the column that the
    // message must name.
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("column");
    // The value is stored as a finite floating-point number, far above the range of any integer
    // type. The column named is the count of males, so the test has to choose a lot that has some.
    QTest::newRow("head of 1e308")
        << QStringLiteral("update korva_pec.lote_abate_curral set quantidade = 1e308 "
                          "where id_lote_abate = %1")
        << QStringLiteral("QUANTIDADE_MACHO");
    // 1e999 is beyond the largest double, about 1.8e308, so SQLite stores infinity. The travel
    // time belongs to the receipt of the cattle, and the inner query goes from the lot through its
    // received items to that receipt.
    QTest::newRow("travel time of +infinity")
        << QStringLiteral("update korva_pec.recebimento_gado set tempo_viagem = 1e999 "
                          "where id_recebimento_gado in (select i.id_recebimento_gado "
                          "from korva_pec.lote_abate_curral c "
                          "join korva_pec.item_recebimento_gado i "
                          "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
                          "where c.id_lote_abate = %1)")
        << QStringLiteral("TEMPO_VIAGEM");
}

void tst_AnteMortemCli::unprintableNumberStopsTheRun() {
    QFETCH(QString, update);
    QFETCH(QString, column);
    DemoPlant plant(Backend::SQLite, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    // The day's first lot with male head gets the value.
    QSqlQuery lot(plant.scratch.db());
    // Takes the lowest id among the day's lots that have at least one male. The order with the
    // limit makes the choice the same in each run.
    QVERIFY(lot.exec(QStringLiteral(
        "select l.id_lote_abate, l.numero_lote, l.sequencia from korva_pec.lote_abate l "
        "where l.data = '2026-12-16' and exists (select 1 from korva_pec.lote_abate_curral c "
        "join korva_pec.item_recebimento_gado i "
        "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
        "join korva_pec.especie_gado s on s.id_especie_gado = i.id_especie_gado "
        "where c.id_lote_abate = l.id_lote_abate and s.sexo = 'M') "
        "order by l.id_lote_abate limit 1")));
    // Moves to the first result. Without such a lot the test stops here instead of updating id 0.
    QVERIFY(lot.next());
    plant.scratch.exec(update.arg(lot.value(0).toLongLong()));
    // The start of the expected message, up to the field's name. The text after it is left open,
    // so the test does not fix how the bad value is shown.
    const QString name = QStringLiteral("O lote %1 (sequência de abate %2) tem no campo %3 ")
                             .arg(lot.value(1).toString(), lot.value(2).toString(), column);
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("pdf"));
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));
    const QString jsonPath = out.filePath(QStringLiteral("rows.json"));

    const Result r = runCli(plant.databaseArgs() +
                            QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                        QStringLiteral("--output"), folder, QStringLiteral("--csv"),
                                        csvPath, QStringLiteral("--json"), jsonPath});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QString());
    const QStringList said = messages(r.err);
    // One message and no more: two exports and the pages were asked for, but the fault is reported
    // once.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("korva-antemortem: ") + name),
             qPrintable(said.first()));
    // A folder that does not exist lists as empty as well, so this holds whether or not the run
    // made the folder. Hidden files are listed too, so a leftover lock or temporary file would be
    // found.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QFileInfo::exists(csvPath));
    QVERIFY(!QFileInfo::exists(jsonPath));
}

void tst_AnteMortemCli::defaultDateAndFolder() {
    // Without --date the next day with lots from today on; without --output the user's
    // private temporary folder.
    const QDate firstDay = QDate::currentDate().addDays(2);
    // The first lots are two days ahead, so a program that simply took today's date would find
    // none. The day also stays in the future if midnight passes during the test.
    DemoPlant plant(Backend::SQLite, firstDay, 2, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));

    const Result r = runCli(plant.databaseArgs() + QStringList{QStringLiteral("--csv"), csvPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The path is taken from the program's output, since the test gave no folder. The trim removes
    // the line end.
    const QFileInfo merged(r.out.trimmed());
    QCOMPARE(merged.fileName(), QStringLiteral("AnteMortem.pdf"));
    QVERIFY(merged.isFile());
    // Both sides are resolved first, because the temporary folder itself may be reached through a
    // symbolic link. For user id 1000 the folder is called korva-1000.
    QCOMPARE(QFileInfo(merged.absolutePath()).canonicalFilePath(),
             QFileInfo(m_runtime.path()).canonicalFilePath() + QStringLiteral("/korva-") +
                 QString::number(::getuid()));
    // In Qt's permission flags each hex digit stands for one class of users, and the last two are
    // group and others. No bit may be set in either.
    QCOMPARE(QFile::permissions(merged.absolutePath()) & 0x0077, QFileDevice::Permissions());

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
    // More than the header line, or the loop below would have nothing to check.
    QVERIFY(csv.size() > 1);
    const qsizetype dataColumn = columnNames().indexOf(QStringLiteral("DATA"));
    for (qsizetype i = 1; i < csv.size(); ++i)
        QCOMPARE(csv.at(i).at(dataColumn), firstDay.toString(Qt::ISODate));

    // Lots only in the past: no date to report on.
    DemoPlant old(Backend::SQLite, QDate::currentDate().addDays(-10), 2, 5);
    QVERIFY2(old.scratch.isValid(), qPrintable(old.scratch.errorString()));
    // The program is given another database here, one whose lots all lie in the past. It must say
    // that there is no date instead of going back to the latest one.
    const Result none =
        runCli(old.databaseArgs() + QStringList{QStringLiteral("--output"), out.filePath("none")});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(messages(none.err),
             QStringList{QString::fromUtf16(korva::antemortem::kNoDateMessage)});
}

// Without --sqlite or --pg, the database of the deployment settings, as on a plant's server.
void tst_AnteMortemCli::databaseFromTheSettings() {
    // Writes a settings file for the plant and names it in KORVA_SETTINGS, then runs the program
    // twice with no database option. The two runs differ in the file's permissions and in the
    // output folder.
    QFETCH(Backend, backend);
    KORVA_SKIP_UNLESS_AVAILABLE(backend);
    DemoPlant plant(backend, kDay, 1, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QString settings = out.filePath(QStringLiteral("antemortem.conf"));
    QFile f(settings);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The driver's value is followed by blanks and a comment, which must not become part of the
    // driver's name. The password holds characters that mean a comment or quoting in such files.
    f.write("[database]\ndriver=" + plant.scratch.driverName().toUtf8() +
            "      ; QSQLITE or QPSQL\nserver=" + plant.scratch.serverName().toUtf8() +
            "\nuser=" + plant.scratch.userName().toUtf8() + "\npassword=a;b#c \"d\"\n");
    f.close();
    // Readable and writable by the owner alone, the state in which the program accepts the file.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    qputenv("KORVA_SETTINGS", QFile::encodeName(settings));
    // Runs at each way out of the function, also after a failed check, so that later tests do not
    // find this test's settings.
    const auto unset = qScopeGuard([] { qunsetenv("KORVA_SETTINGS"); });

    const Result r = runCli({QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                             QStringLiteral("--output"), out.filePath(QStringLiteral("pdf"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // One front page and the back page, which shows that the report was made from the plant's
    // data.
    QCOMPARE(pageCount(out.filePath(QStringLiteral("pdf/AnteMortem.pdf"))), 2);

    // The same file readable by everyone gives no password, and says how to protect it.
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ReadOther));
    // The same request as before, except that others may now read the settings file. The run must
    // fail even though the database can still be reached.
    const Result open = runCli({QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                QStringLiteral("--output"), out.filePath(QStringLiteral("no"))});
    QCOMPARE(open.exitCode, 3);
    QVERIFY2(open.err.contains(QStringLiteral("chmod 600 ") + settings), qPrintable(open.err));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("no"))));
}

// With no option and no settings the program must explain where a database can be named. The test
// can only show this where no other source answers, hence the two skips.
void tst_AnteMortemCli::noDatabaseAnywhereSaysWhereToName() {
    if (QFile::exists(QStringLiteral("/etc/korva/antemortem.conf")))
        QSKIP("/etc/korva/antemortem.conf exists on this machine");
    QTemporaryDir home;
    // An empty folder takes the place of the user's configuration folder, so settings that a
    // developer keeps there do not answer for the program.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    const Result r = runCli({QStringLiteral("--date"), QStringLiteral("16/12/2026")});
    // Success here means that the program found a database by itself, and then there is no message
    // to check.
    if (r.exitCode == 0)
        QSKIP("this build tree has a demo database beside the program");
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("nenhum banco de dados informado")) &&
                 r.err.contains(QLatin1String("man korva-antemortem")),
             qPrintable(r.err));
}

// Compares two runs that differ only in the option --hide-travel-time, by the number of words on
// the page and not by their places.
void tst_AnteMortemCli::hiddenTravelTime() {
    // Every row has a travel time: hiding them takes exactly one word a row off the front
    // page, and nothing else.
    DemoPlant plant(Backend::SQLite, kDay, 1, 20);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    const QList<QVariantList> rows = plant.rows({kDay});
    const qsizetype travel = columnNames().indexOf(QStringLiteral("TEMPO_VIAGEM"));
    // Makes sure of the assumption behind the count: a row without a travel time would not lose a
    // word, and the difference would be smaller than the number of rows.
    for (const QVariantList& row : rows)
        QVERIFY(row.at(travel).toDouble() > 0);

    QTemporaryDir shown;
    QTemporaryDir hidden;
    const QStringList base = plant.databaseArgs() + QStringList{"--date", "16/12/2026"};
    QCOMPARE(runCli(base + QStringList{"--output", shown.path()}).exitCode, 0);
    QCOMPARE(runCli(base + QStringList{"--output", hidden.path(), "--hide-travel-time"}).exitCode,
             0);
    const QString front = QStringLiteral("/relatorio.pdf");
    QCOMPARE(wordCount(shown.path() + front) - wordCount(hidden.path() + front), rows.size());
    const QString back = QStringLiteral("/verso.pdf");
    // The option concerns the front pages alone, so the back page must keep its number of words.
    QCOMPARE(wordCount(shown.path() + back), wordCount(hidden.path() + back));
}

void tst_AnteMortemCli::emptyConfigurationLeavesOutBackPage() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 10);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    // Has to be done before the run, which reads the database as it finds it.
    plant.scratch.exec(QStringLiteral("delete from korva.config_korva"));
    QTemporaryDir out;
    const Result r =
        runCli(plant.databaseArgs() + QStringList{"--date", "16/12/2026", "--output", out.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString front = out.filePath(QStringLiteral("relatorio.pdf"));
    // The separate back page file is still written; it is the merged document that goes without
    // it.
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("verso.pdf"))).isFile());
    QCOMPARE(pageCount(out.filePath(QStringLiteral("AnteMortem.pdf"))), pageCount(front));
    // The last page is compared as well, because an equal count alone would not show which page
    // was left out.
    QCOMPARE(pageText(out.filePath(QStringLiteral("AnteMortem.pdf")), pageCount(front)),
             pageText(front, pageCount(front)));
}

// Each row adds arguments to a command line that already names a SQLite file and an output folder,
// and gives the message without the program's name in front.
void tst_AnteMortemCli::commandLineErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown ordering")
        << QStringList{"--order", "name"} << 2 << "ordenação inválida (use lot ou sequence): name";
    const QString badCompany =
        QStringLiteral("empresa inválida (use um número inteiro de 0 em diante): ");
    // The values fail in different ways: a negative number, two words that a floating-point reader
    // would accept, a fraction, an exponent form although 1e3 is a whole number, twenty digits
    // that exceed 64 bits, and empty text.
    for (const char* company : {"-1", "nan", "inf", "1.5", "1e3", "99999999999999999999", ""})
        QTest::addRow("company %s", company)
            << QStringList{"--company", company} << 2 << badCompany + QLatin1String(company);
    const QString badDate = QStringLiteral("data inválida (use dd/mm/aaaa): ");
    // The first date is well formed but is not in the calendar. The others have the wrong
    // separator, a year of two digits, the order of ISO dates, and one character too many.
    for (const char* date : {"31/02/2026", "16-12-2026", "16/12/26", "2026-12-16", "16/12/2026x"})
        QTest::addRow("date %s", date)
            << QStringList{"--date", date} << 2 << badDate + QLatin1String(date);
    QTest::newRow("an unknown option")
        << QStringList{"--compnay", "1"} << 2 << "opção desconhecida: compnay";
    QTest::newRow("an option without its value")
        << QStringList{"--output"} << 2 << "falta o valor da opção --output";
    // The word after --date must not be taken as its value just because it comes next. Otherwise
    // the message would be about a bad date, and the "1" would be left over as a stray argument.
    QTest::newRow("an option that takes the next option as its value")
        << QStringList{"--date", "--company", "1"} << 2 << "falta o valor da opção --date";
    QTest::newRow("an option that takes the next option's assignment")
        << QStringList{"--csv", "--order=lot"} << 2 << "falta o valor da opção --csv";
    // One database option is enough here, since the test itself has already put --sqlite on the
    // command line.
    QTest::newRow("two databases")
        << QStringList{"--pg", "localhost/x"} << 2 << "use --sqlite ou --pg, não os dois.";
    QTest::newRow("a stray argument") << QStringList{"extra"} << 2 << "argumento inesperado: extra";
    QTest::newRow("an option given twice") << QStringList{"--company", "1", "--company", "2"} << 2
                                           << "a opção --company foi dada mais de uma vez.";
}

void tst_AnteMortemCli::commandLineErrors() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir out;
    // This file does not exist, so exit code 2 also shows that the command line is judged before
    // the database is opened: opening it would end with exit code 3, as in the last part of the
    // test.
    const QString missing = out.filePath(QStringLiteral("missing.db"));
    // The row's arguments come last, after complete ones, so the mistake in them is the only
    // reason for the run to stop.
    const Result r =
        runCli(QStringList{QStringLiteral("--sqlite"), missing, QStringLiteral("--output"),
                           out.filePath(QStringLiteral("pdf"))} +
               args);
    QCOMPARE(r.exitCode, exitCode);
    // Exactly one message is allowed, so a mistake must not bring further complaints after it.
    QCOMPARE(messages(r.err), QStringList{QStringLiteral("korva-antemortem: ") + message});
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("pdf"))));
    // The database file is never created by a failed run.
    QVERIFY(!QFileInfo::exists(missing));

    // A missing database file is a failure of its own.
    const Result noFile = runCli({QStringLiteral("--sqlite"), missing, QStringLiteral("--date"),
                                  QStringLiteral("16/12/2026")});
    QCOMPARE(noFile.exitCode, 3);
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_AnteMortemCli::sharedOutputPathsAreRefused_data() {
    // Paths relative to the test's folder: "out" is the output folder, "plant.db" the
    // database.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // In the messages {dir} stands for the folder that the test fills in at run time.
    QTest::newRow("the CSV at the merged report")
        << QStringList{"--csv", "out/AnteMortem.pdf"}
        << "--csv não pode ser gravado em {dir}/out/AnteMortem.pdf (o arquivo AnteMortem.pdf do "
           "relatório).";
    // The path leads to the same file by a detour, so a comparison of the plain texts would miss
    // it. The message repeats the path as the user wrote it.
    QTest::newRow("the JSON at the back page, spelled another way")
        << QStringList{"--json", "out/../out/./verso.pdf"}
        << "--json não pode ser gravado em {dir}/out/../out/./verso.pdf (o arquivo verso.pdf do "
           "relatório).";
    // Neither path is wrong by itself. The message puts the blame on --json and names --csv as the
    // one that has the path already.
    QTest::newRow("the CSV and the JSON at one path")
        << QStringList{"--csv", "rows.txt", "--json", "rows.txt"}
        << "--json não pode ser gravado em {dir}/rows.txt (o arquivo de --csv).";
    QTest::newRow("the CSV over the database")
        << QStringList{"--csv", "plant.db"}
        << "--csv não pode ser gravado em {dir}/plant.db (o banco de dados).";
}

void tst_AnteMortemCli::sharedOutputPathsAreRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    DemoPlant plant(Backend::SQLite, kDay, 1, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    // The folder of the scratch database, so that "plant.db" in the rows means the database
    // itself. This needs the database's file to have that name.
    const QString dir = QFileInfo(plant.scratch.serverName()).absolutePath();
    QVERIFY(QDir(dir).mkpath(QStringLiteral("out")));
    // A copy of the database's bytes, to show at the end that the refused run did not change them.
    const QByteArray database = [&] {
        QFile f(plant.scratch.serverName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Only the paths are made absolute: "rows.txt" gets the folder in front, while --csv and
    // --json, which start with a dash, stay as they are.
    for (QString& a : args)
        if (!a.startsWith(u'-'))
            a = dir + u'/' + a;
    const Result r = runCli(QStringList{QStringLiteral("--sqlite"), plant.scratch.serverName(),
                                        QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                        QStringLiteral("--output"), dir + QStringLiteral("/out")} +
                            args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(messages(r.err), QStringList{QStringLiteral("korva-antemortem: ") +
                                          QString(message).replace(QStringLiteral("{dir}"), dir)});
    // Hidden files count too, so not even the lock file may have been made: the paths are checked
    // before the output folder is touched.
    QVERIFY(QDir(dir + QStringLiteral("/out"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QFile f(plant.scratch.serverName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == database);
}

// A lock held on the output folder's lock file (by a run that hangs) is a message within
// seconds, not a wait without end; a lock another user takes on the folder itself stops
// nothing.
void tst_AnteMortemCli::aHeldFolderLockIsAClearError() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QStringList args =
        plant.databaseArgs() + QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                           QStringLiteral("--output"), out};
    // A lock needs an open descriptor, and a folder can be opened for reading only. The guard
    // below closes it, which also gives the lock up.
    const int folder = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    QCOMPARE(::flock(folder, LOCK_EX), 0);
    // This run must come before the next step for two reasons: it shows that a lock on the folder
    // does no harm, and it leaves behind the lock file that is opened next.
    const Result free = runCli(args);
    QVERIFY2(free.exitCode == 0, qPrintable(free.err));

    // Opened without O_CREAT, so the test fails here if the run before did not leave its lock
    // file.
    const int lockFile =
        ::open(QFile::encodeName(out + QStringLiteral("/.korva.lock")).constData(), O_RDWR);
    QVERIFY(lockFile >= 0);
    const auto closeLock = qScopeGuard([lockFile] { ::close(lockFile); });
    // The test process holds this lock while the program runs. The program opens the file for
    // itself, so the two locks belong to different openings and exclude each other.
    QCOMPARE(::flock(lockFile, LOCK_EX), 0);
    const Result held = runCli(args);
    QCOMPARE(held.exitCode, 3);
    QVERIFY2(held.err.contains(QStringLiteral("está em uso por outra execução do relatório")),
             qPrintable(held.err));
}

// Under a file-size limit the run reports the file it could not write (the kernel would
// otherwise kill it without a word) and leaves the folder's previous set as it was; under
// a memory limit too small for a run it says so before loading anything.
void tst_AnteMortemCli::resourceLimitsAreMessages_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    // The limit is 65536 bytes for one file. The row is named after the shell's command for the
    // same limit.
    QTest::newRow("ulimit -f") << "--fsize=65536"
                               << "grande demais";
    // Two hundred million bytes of address space, about 190 MiB. The message must name the command
    // by which a user would have set it.
    QTest::newRow("ulimit -v") << "--as=200000000"
                               << "ulimit -v";
}

void tst_AnteMortemCli::resourceLimitsAreMessages() {
    QFETCH(QString, limit);
    QFETCH(QString, message);
#if defined(__SANITIZE_ADDRESS__)
    if (limit.startsWith(QLatin1String("--as")))
        QSKIP("the sanitizers reserve more address space than any such limit allows");
#endif
    // Asks for the version only, to find out whether the tool is there.
    if (runProcess(QStringLiteral("prlimit"), {QStringLiteral("--version")}).exitCode != 0)
        QSKIP("prlimit (util-linux) is not installed");
    DemoPlant plant(Backend::SQLite, kDay, 1, 60);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QStringList args =
        plant.databaseArgs() + QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                                           QStringLiteral("--output"), out.path()};
    // A run without limits leaves a complete set in the folder, which the limited run must then
    // not disturb.
    const Result before = runCli(args);
    QVERIFY2(before.exitCode == 0, qPrintable(before.err));
    const QDir folder(out.path());
    // Takes the whole folder as a map from file name to content, hidden files included. A file
    // that cannot be read still appears, with "?" as its content, so the comparison does not lose
    // it.
    const auto contents = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& name :
             folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile f(folder.filePath(name));
            files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
        }
        return files;
    };
    const auto previous = contents();

    // prlimit sets the limit and then becomes the program, so the test process is not limited. The
    // double dash ends prlimit's own options, and those after it go to the program.
    const Result r = runProcess(
        QStringLiteral("prlimit"),
        QStringList{limit, QStringLiteral("--"), QStringLiteral(KORVA_ANTEMORTEM_BIN)} + args);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.startsWith(QStringLiteral("korva-antemortem: ")) && r.err.contains(message),
             qPrintable(r.err));
    // Equal maps mean that no file was changed, removed or added, which covers half-written files
    // too.
    QVERIFY(contents() == previous);
}

void tst_AnteMortemCli::argumentsThatAreNotUtf8AreRefused() {
    QTemporaryDir tmp;
    // Latin-1 "relatório": the byte 0xF3 alone is not UTF-8 (printf's octal escape makes it).
    const QString output = tmp.path() + QStringLiteral("/relat\\363rio");
    // A QString holds text and cannot carry a single broken byte, so runCli is of no use here. The
    // shell makes the byte and hands it on.
    QProcess p;
    // Here $0 is the program's path, given as the last argument, and exec puts the program in the
    // shell's place, so the exit code is the program's own. In C++ the doubled backslash gives the
    // shell's printf the escape \363.
    p.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" --date 16/12/2026 --output \"$(printf '%1')\"").arg(output),
         QStringLiteral(KORVA_ANTEMORTEM_BIN)});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("não é um texto UTF-8 válido")), qPrintable(err));
    // The refusal comes before any folder is made, under the broken name or a repaired one.
    QVERIFY(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void tst_AnteMortemCli::anOpenerThatDoesNotRunIsAnError() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    // The variable names the program that --open starts. The path does not exist, so starting it
    // must fail.
    qputenv("KORVA_OPEN_COMMAND", "/nonexistent/viewer");
    const auto unset = qScopeGuard([] { qunsetenv("KORVA_OPEN_COMMAND"); });
    const Result r =
        runCli(plant.databaseArgs() +
               QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                           QStringLiteral("--output"), out.path(), QStringLiteral("--open")});
    // The run counts as failed although the report is there, so a caller learns that nothing was
    // shown.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("não foi possível abri-lo")) &&
                 r.err.contains(QStringLiteral("/nonexistent/viewer")),
             qPrintable(r.err));
    // The report itself was written.
    QVERIFY(QFileInfo(QDir(out.path()).filePath(QStringLiteral("AnteMortem.pdf"))).isFile());
}

// One row for each of the five files that the run below is asked to write, so that each place is
// checked for itself.
void tst_AnteMortemCli::plantedLinksAreRefused_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("relatorio.pdf") << "relatorio.pdf";
    QTest::newRow("verso.pdf") << "verso.pdf";
    QTest::newRow("AnteMortem.pdf") << "AnteMortem.pdf";
    QTest::newRow("the CSV file") << "rows.csv";
    QTest::newRow("the JSON file") << "rows.json";
}

// Somebody planted a link where the program writes: the run is refused, exit 3, and
// nothing is written, replaced or followed.
void tst_AnteMortemCli::plantedLinksAreRefused() {
    QFETCH(QString, planted);
    DemoPlant plant(Backend::SQLite, kDay, 1, 10);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(out));
    // The link's target lies outside the output folder, with known content, so any write through
    // the link would show.
    const QString victim = tmp.filePath(QStringLiteral("bashrc"));
    {
        // The inner block closes the file before the run, so its content is on disk when the
        // program starts.
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the victim's file\n");
    }
    QVERIFY(QFile::link(victim, QDir(out).filePath(planted)));

    // The exports go into the same folder as the report, which puts all five names of the data
    // rows there.
    const Result r = runCli(plant.databaseArgs() +
                            QStringList{"--date", "16/12/2026", "--output", out, "--csv",
                                        QDir(out).filePath(QStringLiteral("rows.csv")), "--json",
                                        QDir(out).filePath(QStringLiteral("rows.json"))});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(planted) && r.err.contains(QStringLiteral("link simbólico")),
             qPrintable(r.err));
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("the victim's file\n"));
    // The planted link is the only entry left, so a refusal for one name must come before any of
    // the other files is written, and no lock file may stay behind.
    QCOMPARE(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{planted});
    // The name alone does not prove this: a regular file put in the link's place would have the
    // same name.
    QVERIFY(QFileInfo(QDir(out).filePath(planted)).isSymLink());
}

// The private folder found open to others (mode 0777) is not used, and not tidied.
void tst_AnteMortemCli::openPrivateFolderIsRefused() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 10);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    // The name that the program uses for its private folder below TMPDIR, built from the user's
    // id. The folder is thus already there when the program looks for it.
    const QString privateDir = tmp.filePath(QStringLiteral("korva-%1").arg(::geteuid()));
    QVERIFY(QDir().mkpath(privateDir));
    // Set explicitly, because the mode of a new folder is cut down by the process's umask. The
    // value gives reading, writing and entering to owner, group and others.
    QVERIFY(QFile::setPermissions(privateDir, QFileDevice::Permissions(0x7777)));
    // A link whose target does not exist. If the program wrote through it, elsewhere.pdf would
    // appear, which the last check looks for.
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("elsewhere.pdf")),
                        QDir(privateDir).filePath(QStringLiteral("AnteMortem.pdf"))));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const Result r = runCli(plant.databaseArgs() + QStringList{"--date", "16/12/2026"});
    // Put back straight after the run and before the first check, since a failed check would leave
    // the function with the variable still pointing to a folder about to be deleted.
    qputenv("TMPDIR", saved);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("não é particular")), qPrintable(r.err));
    QCOMPARE(QFile::permissions(privateDir), QFileDevice::Permissions(0x7777));
    // QDir::System is needed to list a link without a target. The link must be the only entry,
    // neither removed nor joined by a new file.
    QCOMPARE(QDir(privateDir)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("AnteMortem.pdf")});
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("elsewhere.pdf"))));
}

void tst_AnteMortemCli::fullDiskNamesTheCause() {
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small file system");
    DemoPlant plant(Backend::SQLite, kDay, 1, 60);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    // A file system of 64 KiB in memory, mounted over the temporary folder, is too small for the
    // report's files. It is unmounted right after the run, before any check can return and leave
    // it mounted.
    if (::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a tmpfs here");
    const Result r =
        runCli(plant.databaseArgs() + QStringList{"--date", "16/12/2026", "--output", tmp.path()});
    ::umount(dir.constData());
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("não há espaço livre no disco")), qPrintable(r.err));
    // The general text that Qt gives for an error without a known cause must not be in the
    // message.
    QVERIFY2(!r.err.contains(QStringLiteral("Unknown error")), qPrintable(r.err));
}

// Two runs of different sizes and companies into one folder at the same time, again and
// again: each run's viewer gets its own report, and the folder always ends with one run's
// three files, never a mix. Same data give the same bytes, so each file is compared with
// the report the run gives alone.
void tst_AnteMortemCli::concurrentRunsKeepTheirOwnPages() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 240);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    // The order counts: below, index 0 is the company with the long report and index 1 the one
    // with the short report.
    const QStringList companies{QStringLiteral("0"), QStringLiteral("2")};
    // The contents are kept in this same order, so index 2 is the merged report wherever these
    // lists are used.
    const QStringList names{QStringLiteral("relatorio.pdf"), QStringLiteral("verso.pdf"),
                            QStringLiteral("AnteMortem.pdf")};
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto args = [&](const QString& company, const QString& out) {
        return plant.databaseArgs() +
               QStringList{"--date", "16/12/2026", "--company", company, "--output", out, "--open"};
    };

    // The viewer: a program that records the path it was given.
    const QString log = tmp.filePath(QStringLiteral("opened.log"));
    const QString viewer = tmp.filePath(QStringLiteral("viewer.sh"));
    {
        // The script must be closed before it is started: Linux refuses to execute a file that is
        // still open for writing.
        QFile f(viewer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The path is appended, not written over, so the lines of both viewers stay in the file.
        f.write("#!/bin/sh\necho \"$1\" >> \"" + QFile::encodeName(log) + "\"\n");
    }
    QVERIFY(QFile::setPermissions(viewer, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("KORVA_OPEN_COMMAND", QFile::encodeName(viewer));
    const auto cleanup = qScopeGuard([] { qunsetenv("KORVA_OPEN_COMMAND"); });

    // For each company the bytes of its three files from a run with nobody else in the folder.
    // They are the reference for the rounds below.
    QMap<QString, QList<QByteArray>> alone;
    for (const QString& company : companies) {
        const QString out = tmp.filePath(QStringLiteral("alone-") + company);
        const Result r = runCli(args(company, out));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        for (const QString& name : names)
            alone[company] << read(QDir(out).filePath(name));
    }
    // Company 0's report is several times longer than company 2's.
    const auto pages = [](const QByteArray& pdf) {
        // Counts the page objects in the PDF's bytes. The space at the end keeps out /Pages, the
        // node that holds the page tree, and the two spellings allow for a blank between the
        // names.
        return pdf.count("/Type /Page ") + pdf.count("/Type/Page ");
    };
    // The two runs must differ clearly in length and content, or a mix of their files could not be
    // told from a good set.
    QVERIFY(pages(alone[companies[0]][0]) > 2 * pages(alone[companies[1]][0]));
    QVERIFY(alone[companies[0]][2] != alone[companies[1]][2]);

    const QString shared = tmp.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    for (int round = 0; round < 4; ++round) {
        // Each round starts without the paths recorded earlier, so the count of lines below
        // concerns this round's two viewers.
        QFile::remove(log);
        QProcess runs[2];
        // Both are started before either is waited for, so that they overlap.
        for (int i = 0; i < 2; ++i)
            runs[i].start(QStringLiteral(KORVA_ANTEMORTEM_BIN), args(companies[i], shared));
        for (QProcess& p : runs) {
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                     QDir(shared).filePath(QStringLiteral("AnteMortem.pdf")));
        }
        // The folder holds one run's three files.
        const QList<QByteArray> left{read(QDir(shared).filePath(names[0])),
                                     read(QDir(shared).filePath(names[1])),
                                     read(QDir(shared).filePath(names[2]))};
        // The three files are compared as one set. Which company's run finished last is open, so
        // either set is right, but one file from each is not.
        QVERIFY2(left == alone[companies[0]] || left == alone[companies[1]],
                 qPrintable(QStringLiteral("round %1: the folder's files are mixed").arg(round)));
        // Each viewer got its own run's report.
        QTRY_COMPARE_WITH_TIMEOUT(read(log).count('\n'), 2, 10000);
        // The contents are read through the recorded paths. Had both viewers been given the path
        // in the shared folder, both reads would give the same report and one of the two checks
        // below would fail.
        QList<QByteArray> opened;
        for (const QByteArray& path : read(log).split('\n')) {
            // The log ends with a line end, so splitting it leaves an empty last piece, which is
            // no path.
            if (!path.isEmpty())
                opened << read(QFile::decodeName(path));
        }
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened.contains(alone[companies[0]][2]));
        QVERIFY(opened.contains(alone[companies[1]][2]));
    }
}

// Makes a main function with a core application and no window system, so the test runs on a
// machine without a display. The include after it is needed because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_AnteMortemCli)
#include "tst_antemortemcli.moc"
