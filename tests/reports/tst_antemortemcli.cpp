// korva-antemortem run as a process on a demo plant of the test's own, on both backends:
// the merged PDF (front pages, then the back page), the form's warnings with nothing
// written, the exports against the query's rows, and the command line's options.

#include "DbSchema.h"
#include "DemoData.h"
#include "TestBackends.h"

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
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using korva::antemortem::AnteMortemQuery;
using korva::db::Backend;
using korva::test::ScratchDatabase;

namespace {

const QDate kDay(2026, 12, 16);

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a poppler tool or the program; fails the test when it does not finish.
Result runProcess(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    Result r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

int pageCount(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pageText(const QString& pdf, int page) {
    const QString n = QString::number(page);
    return runProcess(QStringLiteral("pdftotext"),
                      {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")})
        .out;
}

int wordCount(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdftotext"),
                                {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    return static_cast<int>(r.out.count(QStringLiteral("<word ")));
}

// The lines of stderr, without what Qt itself says about the environment.
QStringList messages(const QString& err) {
    QStringList out;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("QStandardPaths:")))
            out << line;
    }
    return out;
}

// A CSV file (RFC 4180) as rows of fields.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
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
    if (!row.isEmpty() || !field.isEmpty())
        rows << (row << field);
    return rows;
}

QString cell(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

QStringList columnNames() {
    QStringList names;
    for (const auto& c : AnteMortemQuery::columns())
        names << c.name;
    return names;
}

// A demo plant on a scratch database and the command-line arguments that reach it.
class DemoPlant {
public:
    DemoPlant(Backend backend, const QDate& firstDay, int days = 1, int lotsPerDay = 60)
        : scratch(backend) {
        if (!scratch.isValid())
            return;
        korva::dbtools::installSchema(scratch.db());
        korva::dbtools::generateDemoData(scratch.db(), {20261215, firstDay, days, lotsPerDay});
    }

    QStringList databaseArgs() const {
        if (scratch.backend() == Backend::SQLite)
            return {QStringLiteral("--sqlite"), scratch.serverName()};
        return {QStringLiteral("--pg"), scratch.serverName(), QStringLiteral("--user"),
                scratch.userName()};
    }

    // The report's rows as the query gives them on the test's own connection.
    QList<QVariantList> rows(const korva::antemortem::ReportParams& params) {
        korva::db::Database db(QStringLiteral("cli_test"));
        db.adoptHandle(scratch.db());
        AnteMortemQuery q(db);
        q.open(params);
        return q.rows();
    }

    ScratchDatabase scratch;
};

} // namespace

class tst_AnteMortemCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mergedPdf_data() { korva::test::addBackendRows(); }
    void mergedPdf();
    void sameFileOnBothBackends();
    void exportsMatchRows_data() { korva::test::addBackendRows(); }
    void exportsMatchRows();
    void warnings_data();
    void warnings();
    void defaultDateAndFolder();
    void hiddenTravelTime();
    void emptyConfigurationLeavesOutBackPage();
    void commandLineErrors_data();
    void commandLineErrors();

private:
    Result runCli(const QStringList& args) {
        return runProcess(QStringLiteral(KORVA_ANTEMORTEM_BIN), args);
    }
    QTemporaryDir m_runtime;
};

void tst_AnteMortemCli::initTestCase() {
    QVERIFY(QFileInfo(QStringLiteral(KORVA_ANTEMORTEM_BIN)).isExecutable());
    if (runProcess(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}).exitCode != 0)
        QSKIP("pdfinfo and pdftotext (poppler-utils) are not installed");
    // The program's private folder and Qt's runtime folder go to places of the test's own.
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("TMPDIR", QFile::encodeName(m_runtime.path()));
}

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
    QCOMPARE(r.out, merged + u'\n');
    const QString front = QDir(out.path()).filePath(QStringLiteral("relatorio.pdf"));
    const QString back = QDir(out.path()).filePath(QStringLiteral("verso.pdf"));
    QVERIFY(QFileInfo(front).isFile());
    QVERIFY(QFileInfo(back).isFile());
    // Nothing half-written stays behind.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    const int frontPages = pageCount(front);
    QVERIFY(frontPages >= 2); // sixty lots do not fit on one page
    QCOMPARE(pageCount(back), 1);
    QCOMPARE(pageCount(merged), frontPages + 1);
    for (int page = 1; page <= frontPages; ++page) {
        const QString text = pageText(merged, page);
        QCOMPARE(text, pageText(front, page));
        QVERIFY(text.contains(QStringLiteral(
            "COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 16/12/2026, O SEGUINTE ABATE:")));
        QVERIFY(text.contains(QStringLiteral("Data: 15/12/2026")));
    }
    const QString backText = pageText(merged, frontPages + 1);
    QCOMPARE(backText, pageText(back, 1));
    QVERIFY(backText.contains(QStringLiteral("ANTE MORTEM")));
    QVERIFY(!backText.contains(QStringLiteral("COMUNICAMOS")));

    // The same data give the same file.
    const QByteArray first = [&] {
        QFile f(merged);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QCOMPARE(runCli(plant.databaseArgs() + QStringList{QStringLiteral("--date"),
                                                       QStringLiteral("16/12/2026"),
                                                       QStringLiteral("--output"), out.path()})
                 .exitCode,
             0);
    QFile again(merged);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(again.readAll() == first);
}

void tst_AnteMortemCli::sameFileOnBothBackends() {
    // The same plant on SQLite and on PostgreSQL prints the same document, byte for byte.
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
    QByteArray merged[2];
    int i = 0;
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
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
    QVERIFY(!merged[0].isEmpty());
    QVERIFY(merged[0] == merged[1]);
}

void tst_AnteMortemCli::exportsMatchRows() {
    QFETCH(Backend, backend);
    KORVA_SKIP_UNLESS_AVAILABLE(backend);
    DemoPlant plant(backend, kDay);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));
    const QString jsonPath = out.filePath(QStringLiteral("rows.json"));

    const Result r = runCli(
        plant.databaseArgs() +
        QStringList{QStringLiteral("--date"), QStringLiteral("16/12/2026"),
                    QStringLiteral("--company"), QStringLiteral("0"), QStringLiteral("--order"),
                    QStringLiteral("sequence"), QStringLiteral("--output"), out.path(),
                    QStringLiteral("--csv"), csvPath, QStringLiteral("--json"), jsonPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QList<QVariantList> expected =
        plant.rows({kDay, 0, korva::antemortem::Ordering::Sequence});
    QVERIFY(expected.size() > 40);
    const QStringList columns = columnNames();

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
    QCOMPARE(csv.size(), expected.size() + 1);
    QCOMPARE(csv.first(), columns);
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
        QCOMPARE(object.keys().size(), columns.size());
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QVariant want = expected.at(i).at(c);
            const QJsonValue got = object.value(columns.at(c));
            if (want.isNull())
                QVERIFY2(got.isNull(), qPrintable(columns.at(c)));
            else if (got.isDouble())
                QCOMPARE(got.toDouble(), want.toDouble());
            else
                QCOMPARE(got.toString(), cell(want));
        }
    }
}

void tst_AnteMortemCli::warnings_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString noDate = QString::fromUtf16(korva::antemortem::kNoDateMessage);
    const QString noData = QString::fromUtf16(korva::antemortem::kNoDataMessage);
    QTest::newRow("empty date") << QStringList{"--date", ""} << noDate;
    QTest::newRow("unreadable date") << QStringList{"--date", "31/02/2026"} << noDate;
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
    const QString folder = out.filePath(QStringLiteral("pdf"));
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));

    const Result r =
        runCli(plant.databaseArgs() + args +
               QStringList{QStringLiteral("--output"), folder, QStringLiteral("--csv"), csvPath});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(messages(r.err), QStringList{message});
    QCOMPARE(r.out, QString());
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(csvPath));
}

void tst_AnteMortemCli::defaultDateAndFolder() {
    // Without --date the next day with lots from today on; without --output the user's
    // private temporary folder.
    const QDate firstDay = QDate::currentDate().addDays(2);
    DemoPlant plant(Backend::SQLite, firstDay, 2, 5);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("rows.csv"));

    const Result r = runCli(plant.databaseArgs() + QStringList{QStringLiteral("--csv"), csvPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QFileInfo merged(r.out.trimmed());
    QCOMPARE(merged.fileName(), QStringLiteral("AnteMortem.pdf"));
    QVERIFY(merged.isFile());
    QCOMPARE(QFileInfo(merged.absolutePath()).canonicalFilePath(),
             QFileInfo(m_runtime.path()).canonicalFilePath() + QStringLiteral("/korva-") +
                 QString::number(::getuid()));
    QCOMPARE(QFile::permissions(merged.absolutePath()) & 0x0077, QFileDevice::Permissions());

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll()));
    QVERIFY(csv.size() > 1);
    const qsizetype dataColumn = columnNames().indexOf(QStringLiteral("DATA"));
    for (qsizetype i = 1; i < csv.size(); ++i)
        QCOMPARE(csv.at(i).at(dataColumn), firstDay.toString(Qt::ISODate));

    // Lots only in the past: no date to report on.
    DemoPlant old(Backend::SQLite, QDate::currentDate().addDays(-10), 2, 5);
    QVERIFY2(old.scratch.isValid(), qPrintable(old.scratch.errorString()));
    const Result none =
        runCli(old.databaseArgs() + QStringList{QStringLiteral("--output"), out.filePath("none")});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(messages(none.err),
             QStringList{QString::fromUtf16(korva::antemortem::kNoDateMessage)});
}

void tst_AnteMortemCli::hiddenTravelTime() {
    // Every row has a travel time: hiding them takes exactly one word a row off the front
    // page, and nothing else.
    DemoPlant plant(Backend::SQLite, kDay, 1, 20);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    const QList<QVariantList> rows = plant.rows({kDay});
    const qsizetype travel = columnNames().indexOf(QStringLiteral("TEMPO_VIAGEM"));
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
    QCOMPARE(wordCount(shown.path() + back), wordCount(hidden.path() + back));
}

void tst_AnteMortemCli::emptyConfigurationLeavesOutBackPage() {
    DemoPlant plant(Backend::SQLite, kDay, 1, 10);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    plant.scratch.exec(QStringLiteral("delete from korva.config_korva"));
    QTemporaryDir out;
    const Result r =
        runCli(plant.databaseArgs() + QStringList{"--date", "16/12/2026", "--output", out.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString front = out.filePath(QStringLiteral("relatorio.pdf"));
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("verso.pdf"))).isFile());
    QCOMPARE(pageCount(out.filePath(QStringLiteral("AnteMortem.pdf"))), pageCount(front));
    QCOMPARE(pageText(out.filePath(QStringLiteral("AnteMortem.pdf")), pageCount(front)),
             pageText(front, pageCount(front)));
}

void tst_AnteMortemCli::commandLineErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown ordering")
        << QStringList{"--order", "name"} << 2 << "ordenação inválida (use lot ou sequence): name";
    QTest::newRow("negative company")
        << QStringList{"--company", "-1"} << 2 << "empresa inválida: -1";
    QTest::newRow("two databases")
        << QStringList{"--pg", "localhost/x"} << 2 << "use --sqlite ou --pg, não os dois.";
    QTest::newRow("a stray argument") << QStringList{"extra"} << 2 << "argumento inesperado: extra";
}

void tst_AnteMortemCli::commandLineErrors() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir out;
    const QString missing = out.filePath(QStringLiteral("missing.db"));
    const Result r =
        runCli(QStringList{QStringLiteral("--sqlite"), missing, QStringLiteral("--date"),
                           QStringLiteral("16/12/2026"), QStringLiteral("--output"),
                           out.filePath(QStringLiteral("pdf"))} +
               args);
    QCOMPARE(r.exitCode, exitCode);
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

QTEST_GUILESS_MAIN(tst_AnteMortemCli)
#include "tst_antemortemcli.moc"
