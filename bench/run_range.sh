#!/usr/bin/env bash
# A range of days in one run of korva-antemortem (--from/--to) against one run per day, on a
# SQLite demo plant of DAYS slaughter days of LOTS lots each; builds nothing.
# Usage: bench/run_range.sh [BUILD_DIR] [--days 30] [--lots 60] [--runs 5]
#        bench/run_range.sh [BUILD_DIR] --only range|separate [--days 30] [--lots 60]
# Prints each round's seconds for both ways, their medians and the ratio separate/range; with
# --only, makes the plant once (kept in $KORVA_BENCH_RANGE_DIR when set) and runs that way once,
# for an outside timer.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  BUILD=$1
  shift
fi
days=30 lots=60 runs=5 only=
while [ $# -gt 0 ]; do
  case "$1" in
  --days) days=$2; shift 2 ;;
  --lots) lots=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --only) only=$2; shift 2 ;;
  *) echo "run_range.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
PROGRAM="$BUILD/bin/korva-antemortem"
DEMO="$BUILD/bin/korva-demo-db"
for b in "$PROGRAM" "$DEMO"; do
  [ -x "$b" ] || { echo "run_range.sh: $b not found; build it first" >&2; exit 1; }
done
export QT_QPA_PLATFORM=offscreen

work=${KORVA_BENCH_RANGE_DIR:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work TMPDIR=$work
db="$work/plant-$days-$lots.db"
first=2027-03-01
if [ ! -f "$db" ]; then
  "$DEMO" --sqlite "$db" --days "$days" --lots-per-day "$lots" --first-day "$first" >/dev/null
fi
from=$(date -d "$first" +%d/%m/%Y)
to=$(date -d "$first + $((days - 1)) days" +%d/%m/%Y)

range() {
  "$PROGRAM" --sqlite "$db" --from "$from" --to "$to" --output "$work/range" >/dev/null
}
separate() {
  local i d
  for ((i = 0; i < days; i++)); do
    d=$(date -d "$first + $i days" +%Y-%m-%d)
    "$PROGRAM" --sqlite "$db" --date "$(date -d "$d" +%d/%m/%Y)" --output "$work/separate/$d" \
      >/dev/null
  done
}
seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", (b - a) / 1e9}'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

case "$only" in
range) range; exit 0 ;;
separate) separate; exit 0 ;;
"") ;;
*) echo "run_range.sh: --only range or separate" >&2; exit 2 ;;
esac

range # warm-up: the file cache and the fonts
echo "$days days of $lots lots, $runs rounds (seconds):"
printf '%-6s %10s %10s\n' round range separate
r_all=() s_all=()
for ((k = 1; k <= runs; k++)); do
  r=$(seconds range)
  s=$(seconds separate)
  r_all+=("$r") s_all+=("$s")
  printf '%-6s %10.3f %10.3f\n' "$k" "$r" "$s"
done
rm=$(printf '%s\n' "${r_all[@]}" | median)
sm=$(printf '%s\n' "${s_all[@]}" | median)
printf 'median %10.3f %10.3f\n' "$rm" "$sm"
awk -v s="$sm" -v r="$rm" 'BEGIN {printf "ratio separate/range: %.2f\n", s / r}'
