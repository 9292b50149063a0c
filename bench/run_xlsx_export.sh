#!/usr/bin/env bash
# Runs bench_xlsx_export in its four modes, alternately (each run a process of its own,
# RUNS rounds, default 3), and prints each mode's median wall time, median processor time,
# median peak memory and file size, and the ratios of the medians to libxlsxwriter alone.
#   bash bench/run_xlsx_export.sh [build folder] [rows] [columns] [runs]
set -euo pipefail
BIN="${1:-build/release}/bin/bench_xlsx_export"
ROWS="${2:-100000}"
COLUMNS="${3:-20}"
RUNS="${4:-3}"
for ((i = 0; i < RUNS; i++)); do
  for mode in direct export excel scrollable; do "$BIN" "$mode" "$ROWS" "$COLUMNS"; done
done | awk '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { time[$1] = time[$1] " " $3; mem[$1] = mem[$1] " " $4; size[$1] = $5; cpu[$1] = cpu[$1] " " $6 }
  END {
    split("direct export excel scrollable", modes, " ")
    for (k = 1; k <= 4; k++) {
      m = modes[k]; t[m] = median(time[m]); p[m] = median(mem[m]); c[m] = median(cpu[m])
      printf "%-10s median %.3f s (processor %.3f s), peak %d KiB, file %d bytes\n", m, t[m], c[m], p[m], size[m]
    }
    printf "ratio export/direct: time %.2f, processor %.2f, peak memory %.2f\n", t["export"] / t["direct"], c["export"] / c["direct"], p["export"] / p["direct"]
    printf "ratio excel/direct: time %.2f, processor %.2f, peak memory %.2f\n", t["excel"] / t["direct"], c["excel"] / c["direct"], p["excel"] / p["direct"]
    printf "ratio scrollable/direct: time %.2f, processor %.2f, peak memory %.2f\n", t["scrollable"] / t["direct"], c["scrollable"] / c["direct"], p["scrollable"] / p["direct"]
  }'
# Measured on the 2-core build machine (release, SQLite, 100,000 x 20, file 9.4 MB):
#   direct 14.5 s, 30 MB peak; export 16.2 s, 181 MB peak; ratio time 1.12, memory 5.9.
# The export's extra memory is the scrollable query's row cache (db::Query is scrollable
# by default, so Qt keeps every row read); the writer itself streams row by row.
# With the query forward-only (medians of 3 alternated rounds, release, SQLite, 100,000 x
# 20, the machine shared and busy, load average 16 on 2 cores):
#   direct 9.4 s wall, 2.52 s processor, 26 MB peak;
#   export (exportar_excel2) 11.6 s, 2.72 s, 38 MB: ratios time 1.23, processor 1.08,
#   memory 1.44; excel (exportar_excel) 13.3 s, 3.14 s, 38 MB;
#   scrollable (exportar_excel2 as before) 12.5 s, 3.34 s, 178 MB: memory 6.73.
# Wall times swing by 20% between rounds on the busy machine (export/direct went 0.95, 1.15
# and 1.23 in three sets); the processor times hold. The exports also flush the file to
# disk before renaming it into place, which the direct writer does not. heaptrack: the
# scrollable run peaks at 146 MB of heap, 126 MB of it Qt's row cache
# (QSqlCachedResult::cacheNext: 67 MB of rows, 59 MB of their texts); the forward-only
# run at 20 MB, 17 MB of it the finished file read back whole (XlsxWorkbook::finish, to be
# renamed into place), which is most of what it has over the direct writer.
# exportar_excel on the same machine, shared and noisy, so each figure is the median of
# runs paired with the one it is compared to (release, SQLite, 100,000 x 5, file 2.9 MB):
#   before its columns were typed once: 11.5 s in process, 12.4 s whole process; it tried
#   three date formats on every text cell with Qt's parser, each building a local date-time
#   (a time-zone file look-up: 70% of the time in perf);
#   after: 1.5 s in process, 2.4 s whole process (0.21 of before, paired); exportar_excel2
#   1.3 s, so exportar_excel takes 1.14 times its wall time. At 100,000 x 20: 6.8 s against
#   32.8 s whole process (ratio 0.21). What is left is the writer's zip and Qt's row cache.
