// The Ante Mortem job: the merged document holds the front pages, then the back page, as
// each prints alone, in one file with each font embedded once; and a fault in any stage of
// a run ends it with that fault's own error, once, with no file of the set written and
// nothing left running, so that the next run in the same folder and with the same job
// prints the report.

#include "DbSchema.h"
#include "DemoData.h"
#include "PdfProbe.h"
#include "TestBackends.h"

#include <db/Database.h>
#include <reports/antemortem/AnteMortemJob.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>

using korva::antemortem::detail::JobStage;

Q_DECLARE_METATYPE(JobStage)

namespace {

const QDate kDay(2026, 12, 16);

std::atomic<int> g_failingStage{-1};
std::atomic<int> g_faults{0};

// Throws at the chosen stage, naming it.
void injectFault(JobStage stage) {
    if (static_cast<int>(stage) != g_failingStage.load())
        return;
    ++g_faults;
    throw std::runtime_error("fault at stage " + std::to_string(static_cast<int>(stage)));
}

// A demo plant of `lots` lots on the slaughter day, on SQLite, and a database on it.
struct Plant {
    explicit Plant(int lots)
        : scratch(korva::db::Backend::SQLite)
        , database(QStringLiteral("tst_antemortemjob")) {
        if (!scratch.isValid())
            return;
        korva::dbtools::installSchema(scratch.db());
        korva::dbtools::generateDemoData(scratch.db(), {20261215, kDay, 1, lots});
        database.adoptHandle(scratch.db());
    }
    ~Plant() {
        if (scratch.isValid())
            database.releaseHandle();
    }
    korva::test::ScratchDatabase scratch;
    korva::db::Database database;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_AnteMortemJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mergedDocumentIsFrontThenBack();
    void faultInAStageEndsTheRun_data();
    void faultInAStageEndsTheRun();
};

void tst_AnteMortemJob::mergedDocumentIsFrontThenBack() {
    Plant plant(300);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    korva::antemortem::AnteMortemOptions options;
    options.slaughterDate = kDay;
    options.outputFolder = out.path();
    korva::antemortem::AnteMortemJob job(plant.database);
    const korva::antemortem::AnteMortemFiles files = job.run(options);
    QVERIFY(files.frontPages >= 2);
    QCOMPARE(files.backPages, 1);

    const korva::test::PdfProbe merged(files.merged), front(files.front), back(files.back);
    QCOMPARE(front.pageCount(), files.frontPages);
    QCOMPARE(merged.pageCount(), files.frontPages + 1);
    // Every page of the merged file prints its texts in the fonts, sizes and places of the
    // page it comes from.
    const auto sameRuns = [](const QList<korva::test::PdfRun>& a,
                             const QList<korva::test::PdfRun>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].text != b[i].text || a[i].font != b[i].font || a[i].size != b[i].size ||
                a[i].box != b[i].box)
                return false;
        return true;
    };
    for (int page = 1; page <= files.frontPages; ++page) {
        QCOMPARE(merged.pageText(page), front.pageText(page));
        QVERIFY2(sameRuns(merged.runs(page), front.runs(page)), qPrintable(QString::number(page)));
    }
    QCOMPARE(merged.pageText(files.frontPages + 1), back.pageText(1));
    QVERIFY(sameRuns(merged.runs(files.frontPages + 1), back.runs(1)));
    QVERIFY(merged.pageText(files.frontPages + 1).contains(QStringLiteral("ANTE MORTEM")));

    // One embedded subset per face: the faces of both parts, each once.
    QStringList names;
    for (const korva::test::PdfFont& font : merged.fonts()) {
        QVERIFY2(font.embedded, qPrintable(font.name));
        names << font.name;
    }
    QStringList expected;
    for (const korva::test::PdfProbe* part : {&front, &back})
        for (const korva::test::PdfFont& font : part->fonts())
            if (!expected.contains(font.name))
                expected << font.name;
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);

    // The same data give the same bytes, run after run.
    const QByteArray first = contents(files.merged);
    job.run(options);
    QVERIFY(contents(files.merged) == first);
}

void tst_AnteMortemJob::faultInAStageEndsTheRun_data() {
    QTest::addColumn<JobStage>("stage");
    QTest::newRow("query") << JobStage::Query;
    QTest::newRow("rows") << JobStage::Rows;
    QTest::newRow("front pages") << JobStage::FrontPages;
    QTest::newRow("back page") << JobStage::BackPage;
    QTest::newRow("files") << JobStage::Files;
}

void tst_AnteMortemJob::faultInAStageEndsTheRun() {
    QFETCH(JobStage, stage);
    // Enough lots for several batches of pages, so the rows are still being handed over
    // while the pages are laid out.
    Plant plant(300);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    korva::antemortem::AnteMortemOptions options;
    options.slaughterDate = kDay;
    options.outputFolder = out.path();

    korva::antemortem::AnteMortemJob job(plant.database);
    g_failingStage = static_cast<int>(stage);
    g_faults = 0;
    korva::antemortem::detail::setJobFaultHook(injectFault);
    const auto unhook = qScopeGuard([] { korva::antemortem::detail::setJobFaultHook(nullptr); });
    QString error;
    try {
        job.run(options);
    } catch (const std::runtime_error& e) {
        error = QString::fromStdString(e.what());
    }
    QCOMPARE(error, QStringLiteral("fault at stage %1").arg(static_cast<int>(stage)));
    QCOMPARE(g_faults.load(), 1);
    // Nothing of the set, and no temporary file, in the folder: at most the folder's lock.
    QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.removeAll(QStringLiteral(".korva.lock"));
    QCOMPARE(left, QStringList());

    // The same job runs again in the same folder, and prints the report.
    g_failingStage = -1;
    const korva::antemortem::AnteMortemFiles files = job.run(options);
    QVERIFY(files.frontPages >= 2);
    QCOMPARE(files.backPages, 1);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("AnteMortem.pdf"), QStringLiteral("relatorio.pdf"),
                          QStringLiteral("verso.pdf")}));
}

QTEST_MAIN(tst_AnteMortemJob)
#include "tst_antemortemjob.moc"
