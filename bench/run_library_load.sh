#!/usr/bin/env bash
# Runs the library-load benchmark and its baseline, an empty Qt plug-in that links the Qt
# modules a Qt host has already loaded (Core, Gui, Widgets, Sql), alternately, N times each
# (default 21), in a host that has shown a window; prints the medians, their ratio, the
# split of the library's time (dlopen with its start-up code, DBSync) and one run of each
# under the dynamic loader's statistics (LD_DEBUG=statistics: time spent relocating).
# Then a guard line: the library's median against the limit of 4 ms that a quiet machine of
# the build machine's class keeps, OK or OVER, with the load average beside it, since a busy
# machine reads high. It is a verdict to read, not a failure: the script exits 0 either way.
# Usage: bench/run_library_load.sh BUILD_DIR [N]
set -euo pipefail
BUILD=${1:?build folder, e.g. build/release}
N=${2:-21}
BIN="$BUILD/bin/bench_library_load"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
lib=(); open=(); sync=(); empty=()
for ((i = 0; i < N; i++)); do
  read -r _ total _ _ _ dl _ ds < <("$BIN" library | tr -d '(),')
  lib+=("$total"); open+=("$dl"); sync+=("$ds")
  empty+=("$("$BIN" empty | awk '{print $2}')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ml=$(median "${lib[@]}"); me=$(median "${empty[@]}")
echo "library dlopen..DBSync median: ${ml} us (dlopen and start-up $(median "${open[@]}") us, DBSync $(median "${sync[@]}") us)"
echo "empty plug-in (Core, Gui, Widgets, Sql) load median: ${me} us"
awk -v a="$ml" -v b="$me" 'BEGIN {printf "ratio: %.1f (wanted: at most 1.3)\n", a / b}'
LIMIT_US=4000
read -r load _ </proc/loadavg
awk -v us="$ml" -v limit="$LIMIT_US" -v load="$load" -v cores="$(nproc)" 'BEGIN {
  printf "guard: library load median %.2f ms, limit %.0f ms: %s (load average %s on %d cores%s)\n",
    us / 1000, limit / 1000, (us <= limit ? "OK" : "OVER"), load, cores,
    (load + 0 > cores / 2 ? ": busy, figures read high" : "")
}'
echo
echo "dynamic loader, one run each (relocation of what each load brings in):"
for mode in library empty; do
  echo "  $mode:"
  LD_DEBUG=statistics "$BIN" "$mode" 2>&1 >/dev/null |
    grep -E 'total startup time|time needed for relocation|number of relocations' |
    sed 's/^ *[0-9]*: *//; s/^/    /' | tail -n 6
done
