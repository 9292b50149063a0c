#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, starts a private
# PostgreSQL server, runs every test on SQLite and PostgreSQL, stops the server.
#
#   bash scripts/test.sh           debug build (preset dev)
#   bash scripts/test.sh --asan    AddressSanitizer + UndefinedBehaviorSanitizer (preset asan)
#
# Exits with the status of ctest.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=dev
for arg in "$@"; do
  case "$arg" in
  --asan) preset=asan ;;
  -h | --help)
    sed -n '2,8p' "$0"
    exit 0
    ;;
  *)
    echo "test.sh: unknown option $arg" >&2
    exit 2
    ;;
  esac
done

bash scripts/install-deps.sh

cmake --preset "$preset"
cmake --build --preset "$preset" -j2

# One server per run, so that two runs never share or stop each other's server.
mkdir -p build
KORVA_PG_STATE_FILE=$(mktemp "$PWD/build/pg-test-server.XXXXXX.state")
export KORVA_PG_STATE_FILE
trap 'bash scripts/pg-test-server.sh stop' EXIT
bash scripts/pg-test-server.sh start
eval "$(bash scripts/pg-test-server.sh env)"

export QT_QPA_PLATFORM=offscreen
if [ "$preset" = asan ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

set +e
# Both cores: the tests wait on conditions, never on time, so they hold under load.
ctest --preset "$preset" --output-on-failure --parallel "$(nproc)"
status=$?
set -e
exit "$status"
