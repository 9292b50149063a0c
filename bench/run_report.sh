#!/usr/bin/env bash
# Runs the Ante Mortem report benchmark (the whole job as a process, the query alone and each
# phase once, for about 60, 600 and 6,000 lots) from an existing build; builds nothing. On
# SQLite, and on PostgreSQL too when KORVA_TEST_PG_SERVER and KORVA_TEST_PG_USER name the
# test server (eval "$(bash scripts/pg-test-server.sh env)"), with the report statement's
# time on the server.
# Usage: bench/run_report.sh [BUILD_DIR] [--sizes 60,600,6000] [--runs 11] [--baseline OTHER_BIN_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  BUILD=$1
  shift
fi
BIN="$BUILD/bin/bench_antemortem_report"
if [ ! -x "$BIN" ]; then
  echo "run_report.sh: $BIN not found; build it first (cmake --build --preset release)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
"$BIN" "$@"
