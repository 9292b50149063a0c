// The programs' start under resource limits: a memory limit below what a run needs is refused
// with what to raise, and a file-size limit makes a write fail with its message instead of
// killing the process.

#include "platform/Files.h"
#include "platform/ResourceLimits.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace korva::platform;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The defaults describe a failed run, so a Run returned early can't satisfy a check for NormalExit
// or for an exit code of 0 or 3.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString err;
};

// The probe under prlimit's limits (e.g. "--as=100000000").
Run runProbe(const QStringList& limits, const QStringList& args = {}) {
    QProcess p;
    // The "--" ends prlimit's own options; what follows is the probe's path and its arguments,
    // even where one begins with a dash.
    p.start(QStringLiteral("prlimit"),
            limits + QStringList{QStringLiteral("--"), QStringLiteral(KORVA_LIMITS_PROBE)} + args);
    Run r;
    // False here means a timeout after 60 seconds or a prlimit that never started. Both leave r at
    // its defaults.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed child to be gone before p is destroyed.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

// The memory rule is checked twice: as a plain function on made-up limits, then through the probe
// under real ones. The file-size rule is checked in this process and again in the probe.
class tst_ResourceLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryLimitProblem_data() {
        QTest::addColumn<qint64>("addressSpace"); // -1: unlimited
        QTest::addColumn<qint64>("data");
        QTest::addColumn<QString>("expected"); // empty: no problem; else a part of the message
        // The columns are signed so that -1 can stand for unlimited, and each value must have
        // exactly its column's type, hence the casts.
        const auto as = qint64(kAddressSpaceFloor);
        const auto data = qint64(kDataFloor);
        QTest::newRow("unlimited") << qint64(-1) << qint64(-1) << "";
        QTest::newRow("both at their floors") << as << data << "";
        QTest::newRow("both far above") << as * 8 << data * 8 << "";
        // With the row at the floors this pins the boundary: a limit equal to the floor passes,
        // one byte less is refused.
        QTest::newRow("address space 1 byte short") << as - 1 << qint64(-1) << "ulimit -v";
        // The message counts a MB as 2^20 bytes, so 209715200 bytes must read as 200 MB.
        QTest::newRow("address space of 200 MB")
            << qint64(200 * kMiB) << qint64(-1)
            << QStringLiteral("é de 200 MB, menos que os %1 MB").arg(kAddressSpaceFloor / kMiB);
        QTest::newRow("data 1 byte short") << qint64(-1) << data - 1 << "ulimit -d";
        QTest::newRow("data short, address space fine")
            << as << qint64(64 * kMiB) << "(ulimit -d) é de 64 MB";
        // ulimit -v takes units of 1024 bytes, so the floor is shifted right by 10; 1073741824
        // bytes would be written as 1048576.
        QTest::newRow("the fix in KiB, as ulimit takes it")
            << qint64(kMiB) << qint64(-1)
            << QStringLiteral("ulimit -v %1, ou ulimit -v unlimited").arg(kAddressSpaceFloor >> 10);
    }
    void memoryLimitProblem() {
        QFETCH(qint64, addressSpace);
        QFETCH(qint64, data);
        QFETCH(QString, expected);
        MemoryLimits limits;
        // A negative value leaves the field at its default; cast to unsigned, -1 would become a
        // huge number instead.
        if (addressSpace >= 0)
            limits.addressSpace = std::uint64_t(addressSpace);
        if (data >= 0)
            limits.data = std::uint64_t(data);
        // The qualification is needed: inside this class the bare name finds the test slot, which
        // hides the function under test.
        const QString problem = korva::platform::memoryLimitProblem(limits);
        if (expected.isEmpty())
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(problem.contains(expected), qPrintable(problem));
    }

    // A program's start reads the process's own limits.
    void programRefusesLowLimits_data() {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no limit") << QStringList{} << 0 << "";
        QTest::newRow("address space at the floor")
            << QStringList{QStringLiteral("--as=%1").arg(kAddressSpaceFloor)} << 0 << "";
        // prlimit takes bytes and sets the soft and hard limits together from one value.
        QTest::newRow("address space below the floor")
            << QStringList{QStringLiteral("--as=%1").arg(kAddressSpaceFloor - kMiB)} << 3
            << "limits_probe: o limite de memória virtual do processo (ulimit -v)";
        QTest::newRow("data below the floor")
            << QStringList{QStringLiteral("--data=%1").arg(kDataFloor - kMiB)} << 3
            << "limits_probe: o limite de dados do processo (ulimit -d)";
    }
    void programRefusesLowLimits() {
        QFETCH(QStringList, limits);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
#if defined(__SANITIZE_ADDRESS__)
        // Its shadow memory alone is far beyond any such limit.
        if (!limits.isEmpty())
            QSKIP("a program built with AddressSanitizer cannot start under a memory limit");
#endif
        const Run r = runProbe(limits);
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, exitCode);
        if (message.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    }

    // In this process: a write beyond the limit fails with EFBIG's message, and the process
    // lives on.
    void fileSizeLimitIsAnError() {
        // Must come before the oversized write: the default action of SIGXFSZ would end the whole
        // test program.
        catchFileSizeSignal();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Copying the saved limits keeps the hard limit as it was, so an unprivileged process may
        // raise the soft one again afterwards.
        rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // Runs on every return, including those of failed checks; otherwise later tests and the
        // children they start would inherit the 4096-byte limit.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &saved); });
        try {
            // 65536 bytes is sixteen times the limit, so the write can't complete.
            Folder::open(dir.path()).writeFile(QStringLiteral("big.pdf"), QByteArray(65536, 'x'));
            QFAIL("a file beyond the limit was written");
        } catch (const FileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("o arquivo ficaria grande demais")),
                     qPrintable(e.message()));
        }
        // A failed write must leave nothing under the final name, not even the part that fitted.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("big.pdf"))));
        // Within the limit, writing goes on as before.
        QVERIFY_THROWS_NO_EXCEPTION(
            Folder::open(dir.path()).writeFile(QStringLiteral("small.pdf"), QByteArray(1024, 'x')));
    }

    // A program's start: the same, with the message instead of the kernel's kill.
    void programWritesBeyondTheFileSizeLimit() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("AnteMortem.pdf"));
        // The limit applies only to the child, so there is nothing to restore here.
        const Run r = runProbe({QStringLiteral("--fsize=4096")}, {file, QStringLiteral("65536")});
        QCOMPARE(r.status, QProcess::NormalExit);
        // The memory refusals expect the same code 3, so the message below is what tells the two
        // causes apart.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QStringLiteral("o arquivo ficaria grande demais")),
                 qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_GUILESS_MAIN(tst_ResourceLimits)
#include "tst_resourcelimits.moc"
