// The Ante Mortem job's stages: a fault in any of them ends the run with that fault's own
// error, once, with no file of the set written and nothing left running, so that the next
// run in the same folder and with the same job prints the report.

#include "DbSchema.h"
#include "DemoData.h"
#include "TestBackends.h"

#include <db/Database.h>
#include <reports/antemortem/AnteMortemJob.h>

#include <QDir>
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

} // namespace

class tst_AnteMortemJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void faultInAStageEndsTheRun_data();
    void faultInAStageEndsTheRun();
};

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
    korva::test::ScratchDatabase scratch(korva::db::Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    korva::dbtools::installSchema(scratch.db());
    // Enough lots for several batches of pages, so the rows are still being handed over
    // while the pages are laid out.
    korva::dbtools::generateDemoData(scratch.db(), {20261215, kDay, 1, 300});
    korva::db::Database database(QStringLiteral("tst_antemortemjob"));
    database.adoptHandle(scratch.db());
    const auto release = qScopeGuard([&] { database.releaseHandle(); });

    QTemporaryDir out;
    QVERIFY(out.isValid());
    korva::antemortem::AnteMortemOptions options;
    options.slaughterDate = kDay;
    options.outputFolder = out.path();

    korva::antemortem::AnteMortemJob job(database);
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
