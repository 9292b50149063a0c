/*
 * Turns the process's soft memory limits into a go or no-go for a run. refuseLowMemoryLimits()
 * chains the steps: read both limits, compare them with their floors, print the message. The
 * comparison takes its limits as an argument and reads nothing from the process itself. Catching
 * the file-size signal is independent of all this.
 */
#include "ResourceLimits.h"

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace korva::platform {

namespace {

// A failed query counts as unlimited, so a limit that cannot be read does not stop a run.
std::optional<std::uint64_t> softLimit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Whole MiB, rounded down: one byte under 640 MiB shows as 639.
QString megabytes(std::uint64_t bytes) {
    return QString::number(bytes >> 20);
}

// The message for one limit below its floor; `option` is the shell's ulimit option, whose
// values are in KiB.
QString tooLow(const QString& what, const char* option, std::uint64_t value, std::uint64_t floor) {
    // %5 is the floor in KiB, ready to type: 640 MiB gives "ulimit -v 655360".
    return QStringLiteral("o limite de %1 do processo (ulimit %2) é de %3 MB, menos que os %4 MB "
                          "de que o relatório precisa para rodar sem falhar por falta de "
                          "memória. Aumente o limite (ulimit %2 %5, ou ulimit %2 unlimited) e "
                          "rode de novo.")
        .arg(what, QLatin1String(option), megabytes(value), megabytes(floor),
             QString::number(floor >> 10));
}

void ignoreFileSizeSignal(int) {}

} // namespace

MemoryLimits currentMemoryLimits() {
    return {softLimit(RLIMIT_AS), softLimit(RLIMIT_DATA)};
}

// A limit equal to its floor passes. When both are too small, only the address space is reported.
QString memoryLimitProblem(const MemoryLimits& limits) {
    if (limits.addressSpace && *limits.addressSpace < kAddressSpaceFloor)
        return tooLow(QStringLiteral("memória virtual"), "-v", *limits.addressSpace,
                      kAddressSpaceFloor);
    if (limits.data && *limits.data < kDataFloor)
        return tooLow(QStringLiteral("dados"), "-d", *limits.data, kDataFloor);
    return {};
}

int refuseLowMemoryLimits(const char* program) {
    const QString problem = memoryLimitProblem(currentMemoryLimits());
    if (problem.isEmpty())
        return 0;
    std::fprintf(stderr, "%s: %s\n", program, problem.toLocal8Bit().constData());
    std::fflush(stderr);
    return 3;
}

void catchFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = ignoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace korva::platform
