#!/usr/bin/env bash
# The project's main job on the embedded SQLite demo database: installs what is missing,
# builds, creates the demo database when there is none (or when its slaughter days are
# over), and runs korva-antemortem, which writes the Relatório Ante Mortem of the next
# slaughter day and prints the merged PDF's path.
# Extra arguments go to korva-antemortem (for example --company 1 --order sequence --open).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target korva-antemortem korva-demo-db

BUILD=build/release
DEMO_DB="${KORVA_DEMO_DB:-$BUILD/demo/antemortem-demo.db}"
# The demo plant has five slaughter days from the day it was made.
if [ ! -f "$DEMO_DB" ] || [ -n "$(find "$DEMO_DB" -mtime +3 -print)" ]; then
  mkdir -p "$(dirname "$DEMO_DB")"
  "$BUILD/bin/korva-demo-db" --sqlite "$DEMO_DB" --first-day "$(date +%F)" --force
fi

exec "$BUILD/bin/korva-antemortem" --sqlite "$DEMO_DB" "$@"
