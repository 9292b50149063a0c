// The merge component's check before a run's merge: nothing to say when its files load, and
// a file that is there but cannot be loaded (here: out of address space, as under a low
// `ulimit -v`) named with the loader's reason, not taken for a component to register.

#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/MergeComponentCheck.h>
#include <shell/U_KORVA.h>

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <dlfcn.h>
#include <sys/resource.h>

using namespace korva;

namespace {

// The process's mapped address space, from /proc/self/status (VmSize), in bytes.
rlim_t addressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
    }
    return 0;
}

} // namespace

class tst_MergeComponentCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // First, while the merge library is not loaded in this process yet.
    void presentButNotLoadable() {
        const QByteArray library = QFile::encodeName(shell::ArquivosComponentePdf().value(0));
        if (::dlopen(library.constData(), RTLD_LAZY | RTLD_NOLOAD))
            QSKIP("the merge library is loaded already");
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer cannot run under an address-space limit");
#endif
        const rlim_t inUse = addressSpaceInUse();
        QVERIFY(inUse > 0);
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_AS, &saved) == 0);
        // Room for the check's own small allocations, not for mapping the library (2.8 MB).
        rlimit tight = saved;
        tight.rlim_cur = inUse + (rlim_t{1} << 20);
        QString warning;
        {
            QVERIFY(::setrlimit(RLIMIT_AS, &tight) == 0);
            const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_AS, &saved); });
            warning = antemortem::mergeComponentWarning();
        }
        QVERIFY2(warning.startsWith(QStringLiteral("Não foi possível carregar o componente de "
                                                   "união de PDF ") +
                                    QString::fromUtf8(library) + QStringLiteral(": ")),
                 qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("ulimit -v")), qPrintable(warning));
        QVERIFY(warning != QString::fromUtf16(antemortem::kMergeComponentMessage));
    }

    void everythingLoads() {
        QCOMPARE(antemortem::mergeComponentWarning(), QString());
        QVERIFY(shell::ProblemasComponentePdf().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_MergeComponentCheck)
#include "tst_mergecomponentcheck.moc"
