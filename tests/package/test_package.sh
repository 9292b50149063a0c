#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a clean folder and runs the
# installed programs from there on a fresh demo database, as IT staff would after dpkg -i.
#
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in fonts-liberation fonts-dejavu-core libqt6sql6-sqlite libqt6sql6-psql libqpdf libxlsxwriter libc6; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# The plug-in's packed relocations need the C library of Debian 12 or later.
grep -qF "libc6 (>= 2.36)" <<<"$depends" || fail "Depends allows a C library older than 2.36: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/korva-antemortem usr/bin/korva-host usr/bin/korva-demo-db; do
  [ -x "$root/$f" ] || fail "$f missing"
done
plugin=$(find "$root/usr/lib" -name libkorva_antemortem.so)
[ -n "$plugin" ] || fail "the plug-in is missing"
# The modules loaded on first use sit beside it.
for module in libkorva_pdfmerge.so libkorva_xlsx.so libkorva_print.so; do
  [ -f "$(dirname "$plugin")/$module" ] || fail "$module missing beside the plug-in"
done
[ -f "$root/usr/share/man/man1/korva-antemortem.1" ] || fail "man page missing"
[ -f "$root/usr/share/korva/sql/postgresql/schema.sql" ] || fail "SQL scripts missing"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/korva-host.svg" ] || fail "icon missing"
desktop="$root/usr/share/applications/korva-host.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
# Nothing of the build machine's folders is left in the programs.
if grep -l "$build" "$root"/usr/bin/* "$plugin" >/dev/null 2>&1; then
  fail "an installed binary names the build folder"
fi

# Run from the installed tree, without the build's environment or a desktop session.
export QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
mkdir -p "$TMPDIR"
"$root/usr/bin/korva-demo-db" --sqlite "$work/plant.db" --first-day 2026-12-16 --days 1 \
  --lots-per-day 20 >/dev/null
"$root/usr/bin/korva-antemortem" --sqlite "$work/plant.db" --date 16/12/2026 \
  --output "$work/out" >"$work/out.txt" 2>"$work/err.txt" || { cat "$work/err.txt" >&2; fail "report"; }
[ "$(cat "$work/out.txt")" = "$work/out/AnteMortem.pdf" ] || fail "printed $(cat "$work/out.txt")"
[ ! -s "$work/err.txt" ] || { cat "$work/err.txt" >&2; fail "noise on the error output"; }
pages=$(pdfinfo "$work/out/AnteMortem.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" -ge 2 ] || fail "$pages pages"
# The installed host finds the installed plug-in and hands it the session.
"$root/usr/bin/korva-host" --sqlite "$work/plant.db" --sync-only >"$work/host.txt" 2>&1 ||
  { cat "$work/host.txt" >&2; fail "host"; }
echo "package $(basename "$deb") installs and runs: $pages pages"
