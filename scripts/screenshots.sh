#!/usr/bin/env bash
# Pictures of the library's windows for review: starts the desktop host under Xvfb on a
# fresh demo database, in Portuguese, Spanish and English, and saves PNGs of the Ante
# Mortem form, of the form with its date calendar open (F4), of the company lookup after a
# search, of the error window for a sample
# database error and of the accounting inconsistency list for a sample online-accounting
# error, of the lots consult form sorted by a title, of its export dialog and of the PDF
# export's message, beside the lots exported to .xlsx and .pdf (the host's hidden
# --screenshots option takes them), and of the Ante Mortem front page in the preview window
# at page width and whole page (--preview-screenshots). Prints the folder that holds them.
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

for language in 1 2 3; do
  # Files opened by the form go nowhere: there is no viewer on the virtual screen.
  KORVA_OPEN_COMMAND=true xvfb-run -a -s "-screen 0 1280x800x24" \
    "$BUILD/bin/korva-host" --sqlite "$WORK/demo.db" --language "$language" \
    --default-company 1 --screenshots "$OUT"
done
KORVA_OPEN_COMMAND=true xvfb-run -a -s "-screen 0 1280x800x24" \
  "$BUILD/bin/korva-host" --sqlite "$WORK/demo.db" --language 1 \
  --default-company 1 --preview-screenshots "$OUT"

echo "$OUT"
