#!/usr/bin/env bash
# The lookup dialog over 100,000 rows (and 1,000 for the memory baseline) on SQLite and,
# when KORVA_TEST_PG_SERVER and KORVA_TEST_PG_USER are set (scripts/pg-test-server.sh env),
# on PostgreSQL, in autocommit and inside an open transaction. Medians of --repeat runs,
# each run a process of its own. Builds nothing.
# Usage: bench/run_lookup.sh [BUILD_DIR] [--large] [--repeat 5] [--sizes 1000,100000]
#   --large adds 1,000,000 rows (the tables take a minute or two to create the first time).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  BUILD=$1
  shift
fi
SIZES=1000,100000
REPEAT=5
while [ $# -gt 0 ]; do
  case $1 in
    --large) SIZES=$SIZES,1000000 ;;
    --repeat) REPEAT=$2; shift ;;
    --sizes) SIZES=$2; shift ;;
    *) echo "run_lookup.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
BIN="$BUILD/bin/bench_lookup_open"
if [ ! -x "$BIN" ]; then
  echo "run_lookup.sh: $BIN not found; build it first (cmake --build --preset release)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$WORK}
SQLITE_FILE=${KORVA_BENCH_SQLITE:-$WORK/lookup.db}

median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }

# measure LABEL SCENARIO ARGS... : prints "LABEL SCENARIO median-ms median-peak-MiB"
measure() {
  local label=$1 scenario=$2 i out ms=() kib=()
  shift 2
  for ((i = 0; i < REPEAT; i++)); do
    out=$("$BIN" "$@" --scenario "$scenario")
    ms+=("$(echo "$out" | awk '{print $2}')")
    kib+=("$(echo "$out" | awk '{print $3}')")
  done
  printf '%-34s %-7s %9s ms %7s MiB\n' "$label" "$scenario" \
    "$(printf '%s\n' "${ms[@]}" | median)" \
    "$(printf '%s\n' "${kib[@]}" | median | awk '{printf "%.1f", $1 / 1024}')"
}

IFS=, read -r -a sizes <<<"$SIZES"
for n in "${sizes[@]}"; do
  "$BIN" --sqlite "$SQLITE_FILE" --rows "$n" --setup
  for s in open search sort; do
    measure "SQLite, $n rows" $s --sqlite "$SQLITE_FILE" --rows "$n"
  done
  if [ -n "${KORVA_TEST_PG_SERVER:-}" ]; then
    pg=(--pg "$KORVA_TEST_PG_SERVER" --user "$KORVA_TEST_PG_USER" --rows "$n")
    "$BIN" "${pg[@]}" --setup
    measure "PostgreSQL, $n rows, cursor 256" cursor "${pg[@]}"
    for s in open search sort; do
      measure "PostgreSQL, $n rows" $s "${pg[@]}"
      measure "PostgreSQL, $n rows, in transaction" $s "${pg[@]}" --transaction
    done
    "$BIN" "${pg[@]}" --scenario explain | sed "s/^/PostgreSQL, $n rows, server: /"
  fi
done
