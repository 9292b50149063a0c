#!/usr/bin/env bash
# The project's main job on the embedded SQLite demo database: installs what is missing,
# builds, creates the demo database once, and runs the host with the library.
# Extra arguments go to the host (for example --language 2 or --default-company 3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target korva-host korva_antemortem korva-demo-db

BUILD=build/release
DEMO_DB="${KORVA_DEMO_DB:-$BUILD/demo/antemortem-demo.db}"
if [ ! -f "$DEMO_DB" ]; then
  mkdir -p "$(dirname "$DEMO_DB")"
  "$BUILD/bin/korva-demo-db" --sqlite "$DEMO_DB"
fi

# Without a display the host's windows go to an off-screen platform.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$BUILD/bin/korva-host" --sqlite "$DEMO_DB" --show-session "$@"
