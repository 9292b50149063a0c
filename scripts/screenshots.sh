#!/usr/bin/env bash
# Pictures of every window of the library for review, in Portuguese, Spanish and English:
# starts the desktop host under Xvfb with a window manager (openbox, so that the pictures
# show each window's frame and title as a clerk sees them) on a fresh demo database, once
# per language, and lets its hidden --screenshots option walk the windows: the Ante Mortem
# form, its calendar and its warning for a day without lots, the three lookups, the error
# window (the suite's message and the library's own), the accounting inconsistency list and
# its print dialog, the lots consult form, its export dialog, save dialog and messages, and
# the preview of the front page with its page box and print dialog
# (apps/host/ScreenshotTour.h names the files). Prints the folder that holds them; exits
# non-zero when a picture is missing.
#
#   bash scripts/screenshots.sh [FOLDER]
#
# KORVA_BUILD_DIR names an existing build folder to use instead of building the release
# preset.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -n "${KORVA_BUILD_DIR:-}" ]; then
  BUILD="$KORVA_BUILD_DIR"
  cmake --build "$BUILD" -j2 --target korva-host korva_antemortem korva-demo-db >/dev/null
else
  BUILD=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target korva-host korva_antemortem korva-demo-db >/dev/null
fi

OUT="${1:-$(mktemp -d "${TMPDIR:-/tmp}/korva-screenshots.XXXXXX")}"
mkdir -p "$OUT"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/korva-screenshots-db.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

"$BUILD/bin/korva-demo-db" --sqlite "$WORK/demo.db" --first-day "$(date +%F)" --force >/dev/null

# Runs the host under the window manager of the virtual screen: the manager is started, the
# host waits until it has taken the screen, and the manager ends with the host.
cat >"$WORK/with-wm.sh" <<'SH'
openbox >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then echo "the window manager did not start" >&2; kill "$wm"; exit 1; fi
  sleep 0.1
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
SH

status=0
for language in 1 2 3; do
  # Files opened by the forms go nowhere: there is no viewer on the virtual screen.
  KORVA_OPEN_COMMAND=true xvfb-run -a -s "-screen 0 1280x800x24" \
    sh "$WORK/with-wm.sh" "$BUILD/bin/korva-host" --sqlite "$WORK/demo.db" \
    --language "$language" --default-company 1 --screenshots "$OUT" || status=$?
done

echo "$OUT"
exit "$status"
