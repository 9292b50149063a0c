#!/usr/bin/env bash
# The report's main statement on the PostgreSQL test server: its execution time on the server
# (EXPLAIN ANALYZE, median of --runs) and the time to read its rows, for slaughter days of
# about 60, 600 and 6,000 lots. The server comes from KORVA_TEST_PG_SERVER and
# KORVA_TEST_PG_USER (scripts/pg-test-server.sh env); without them it says so and ends
# without measuring. The measured day lies among --days days of the same size (3: a plant's
# database holds its history). The first run on a server loads them into databases of their
# own (korva_bench_am_<lots>_<days>d), which later runs reuse. Builds nothing.
# Usage: bench/run_pg_statement.sh [BUILD_DIR] [--sizes 60,600,6000] [--runs 7] [--days 3]
#            [--baseline OTHER_BIN_DIR] [--plan LOTS]
#   --baseline  runs the bench_pg_statement of another build alternately with this one's, so
#               that the statement before and after a change is measured in the same session
#   --plan      prints the plan of one run with buffers (EXPLAIN (ANALYZE, BUFFERS)) instead
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  BUILD=$1
  shift
fi
SIZES=60,600,6000
RUNS=7
DAYS=3
BASELINE=
PLAN=
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) SIZES=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --days) DAYS=$2; shift ;;
    --baseline) BASELINE=$2; shift ;;
    --plan) PLAN=$2; shift ;;
    *) echo "run_pg_statement.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
BIN="$BUILD/bin/bench_pg_statement"
if [ ! -x "$BIN" ]; then
  echo "run_pg_statement.sh: $BIN not found; build it first (cmake --build --preset release)" >&2
  exit 1
fi
if [ -n "$BASELINE" ] && [ ! -x "$BASELINE/bench_pg_statement" ]; then
  echo "run_pg_statement.sh: $BASELINE/bench_pg_statement not found" >&2
  exit 1
fi
if [ -z "${KORVA_TEST_PG_SERVER:-}" ] || [ -z "${KORVA_TEST_PG_USER:-}" ]; then
  echo "run_pg_statement.sh: skipped: no PostgreSQL server (KORVA_TEST_PG_SERVER and KORVA_TEST_PG_USER are not set; see scripts/pg-test-server.sh)"
  exit 0
fi
pg=(--pg "$KORVA_TEST_PG_SERVER" --user "$KORVA_TEST_PG_USER" --days "$DAYS")
if [ -n "$PLAN" ]; then
  exec "$BIN" "${pg[@]}" --plan "$PLAN"
fi

IFS=, read -r -a sizes <<<"$SIZES"
if [ -z "$BASELINE" ]; then
  echo "server: median execution time on the server; read: median time to run it and read all rows"
  for n in "${sizes[@]}"; do
    "$BIN" "${pg[@]}" --sizes "$n" --runs "$RUNS"
  done
  exit 0
fi

# Alternating: one run of each build per round, the medians over the rounds.
median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }
server_ms() { awk '{for (i = 1; i < NF; i++) if ($i == "server") print $(i + 1)}'; }
echo "median execution time on the server, ms (this build against $BASELINE)"
for n in "${sizes[@]}"; do
  ours=() theirs=()
  for ((i = 0; i < RUNS; i++)); do
    theirs+=("$("$BASELINE/bench_pg_statement" "${pg[@]}" --sizes "$n" --runs 1 | server_ms)")
    ours+=("$("$BIN" "${pg[@]}" --sizes "$n" --runs 1 | server_ms)")
  done
  a=$(printf '%s\n' "${theirs[@]}" | median)
  b=$(printf '%s\n' "${ours[@]}" | median)
  printf '%6s lots  baseline %9s  this %9s  ratio %s\n' "$n" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
done
