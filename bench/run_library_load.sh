#!/usr/bin/env bash
# Runs the library-load benchmark and its empty-plug-in baseline alternately, N times each
# (default 21), and prints the medians and their ratio.
# Usage: bench/run_library_load.sh BUILD_DIR [N]
set -euo pipefail
BUILD=${1:?build folder, e.g. build/release}
N=${2:-21}
BIN="$BUILD/bin/bench_library_load"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
lib=(); empty=()
for ((i = 0; i < N; i++)); do
  lib+=("$("$BIN" library | awk '{print $2}')")
  empty+=("$("$BIN" empty | awk '{print $2}')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ml=$(median "${lib[@]}"); me=$(median "${empty[@]}")
echo "library dlopen..DBSync median: ${ml} us"
echo "empty Qt plug-in load median:  ${me} us"
awk -v a="$ml" -v b="$me" 'BEGIN {printf "ratio: %.1f\n", a / b}'
