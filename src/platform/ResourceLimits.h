#pragma once
// The process's resource limits as the programs meet them at start.
//
// Memory. A report run needs a least address space: under a smaller `ulimit -v` (RLIMIT_AS)
// or `ulimit -d` (RLIMIT_DATA) the libraries it loads (fontconfig, freetype, qpdf) run out
// of memory at some point of the run, some of them by crashing. The programs therefore refuse
// such a limit before they load anything, saying which limit, how much is needed and how to
// raise it; exit status 3, as any other failure of a run.
//
// File size. Under `ulimit -f` (RLIMIT_FSIZE) the kernel kills a process whose write would
// make a file larger than allowed (SIGXFSZ). With the signal caught instead, that write fails
// with EFBIG, which the file routines word as "o arquivo ficaria grande demais" and the run
// ends with its message instead of dying without one.

#include <QString>

#include <cstdint>
#include <optional>

namespace korva::platform {

// The least RLIMIT_AS and RLIMIT_DATA a run is let start under, in bytes. Measured: a
// korva-antemortem run of 6,000 lots (the benchmark's largest day) needs 280 MiB of address
// space and 80 MiB of data (below those it fails with "Resource temporarily unavailable",
// std::bad_alloc or a crash); korva-host showing that day's preview reaches 310 MiB of
// address space. The floors leave about twice that, for larger days and other builds.
inline constexpr std::uint64_t kAddressSpaceFloor = std::uint64_t{640} << 20;
inline constexpr std::uint64_t kDataFloor = std::uint64_t{192} << 20;

// The soft limits that matter, in bytes; nullopt when unlimited.
struct MemoryLimits {
    std::optional<std::uint64_t> addressSpace; // RLIMIT_AS (ulimit -v)
    std::optional<std::uint64_t> data;         // RLIMIT_DATA (ulimit -d)
};

// The process's own soft limits.
MemoryLimits currentMemoryLimits();

// Why `limits` are too small for a run, in Portuguese: the limit, its value, what a run
// needs and how to raise it; empty when both allow a run.
QString memoryLimitProblem(const MemoryLimits& limits);

// For a program's start, before the application object: when the process's limits are too
// small, prints "<program>: <problem>" on the error output and gives 3, the status to end
// with; else gives 0.
int refuseLowMemoryLimits(const char* program);

// Catches SIGXFSZ for the rest of the process, so that a write beyond `ulimit -f` fails with
// EFBIG instead of killing the process. A handler that does nothing rather than SIG_IGN:
// programs started later get the default action back at exec, as they would expect.
void catchFileSizeSignal();

} // namespace korva::platform
