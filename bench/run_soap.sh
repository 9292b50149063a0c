#!/usr/bin/env bash
# Runs the SOAP runtime benchmark (registration, large-message write and read against bare
# Qt XML streams) from an existing build; builds nothing. Use a release build:
#   cmake -S . -B build/soapbench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVA_TESTS=OFF
#   cmake --build build/soapbench --target bench_soap
# Usage: bench/run_soap.sh [BUILD_DIR] [--entregas 500] [--notas 4] [--itens 8] [--repeat 5]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  BUILD=$1
  shift
fi
BIN="$BUILD/bin/bench_soap"
if [ ! -x "$BIN" ]; then
  echo "run_soap.sh: $BIN not found; build it first (cmake --build $BUILD --target bench_soap)" >&2
  exit 1
fi
"$BIN" "$@"
