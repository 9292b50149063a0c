#!/usr/bin/env bash
# Builds a fuzzer (the SOAP reader's, or with FUZZ_TARGET=numedit the numeric edit box's) with Clang, AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, writes the seed corpus and runs
# libFuzzer on it.
#
#   tests/fuzz/run.sh [SECONDS] [BUILD_DIR]     (defaults: 300, build/fuzz)
#
# Installs clang and the libFuzzer runtime (Debian: clang, libclang-rt-14-dev) when missing. New inputs
# go to BUILD_DIR/corpus, crashes and leaks to BUILD_DIR/artifacts; a crash input replays
# with `BUILD_DIR/tests/fuzz/fuzz_soapreader FILE`.
set -euo pipefail

SECONDS_TO_RUN=${1:-300}
FUZZ_TARGET=${FUZZ_TARGET:-soapreader}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${2:-$SRC/build/fuzz}
JOBS=${JOBS:-$(nproc)}

# The project's packages, then the fuzzer's own (installed only when missing).
bash "$SRC/scripts/install-deps.sh"
missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    -DKORVA_SANITIZE=ON -DKORVA_FUZZ=ON -DKORVA_TESTS=ON -DKORVA_BENCH=OFF >/dev/null
if [ "$FUZZ_TARGET" = numedit ]; then
    cmake --build "$BUILD" -j"$JOBS" --target fuzz_numedit
    mkdir -p "$BUILD/corpus-numedit" "$BUILD/artifacts"
    # Offscreen widgets, with leak detection on: fontconfig's font list, loaded once for the
    # process, is the one allocation let go (lsan.supp).
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    LSAN_OPTIONS=suppressions="$SRC/tests/fuzz/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$BUILD/tests/fuzz/fuzz_numedit" "$BUILD/corpus-numedit" \
        -max_total_time="$SECONDS_TO_RUN" -max_len=512 -rss_limit_mb=4096 -timeout=30 \
        -artifact_prefix="$BUILD/artifacts/numedit-" -print_final_stats=1
    exit 0
fi
cmake --build "$BUILD" -j"$JOBS" --target fuzz_soapreader fuzz_soapreader_seeds

mkdir -p "$BUILD/corpus" "$BUILD/seeds" "$BUILD/artifacts"
"$BUILD/tests/fuzz/fuzz_soapreader_seeds" "$BUILD/seeds"

# Inputs up to 1 MiB: the seeds hold huge texts and deep nesting.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$BUILD/tests/fuzz/fuzz_soapreader" "$BUILD/corpus" "$BUILD/seeds" \
    -max_total_time="$SECONDS_TO_RUN" -max_len=1048576 -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$BUILD/artifacts/" -print_final_stats=1
