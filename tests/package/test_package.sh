#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian, unpacks it into a
# clean folder and runs the installed programs from there on a fresh demo database, as IT
# staff would after dpkg -i.
#
#   test_package.sh BUILD_DIR [FORTIFIED]
#
# FORTIFIED is yes (the default) or no for a build without _FORTIFY_SOURCE (the sanitizers').
set -euo pipefail
build=$1
fortified=${2:-yes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
case $fortified in yes | no) ;; *) fail "FORTIFIED is yes or no, not $fortified" ;; esac

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in fonts-liberation fonts-dejavu-core libqt6sql6-sqlite libqt6sql6-psql libqpdf libxlsxwriter libc6; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# The plug-in's packed relocations need the C library of Debian 12 or later.
grep -qF "libc6 (>= 2.36)" <<<"$depends" || fail "Depends allows a C library older than 2.36: $depends"

# Debian's own checks: no error or warning, and every binary hardened (those tags are
# informational, shown with -I).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
lintian_root=()
[ "$(id -u)" -ne 0 ] || lintian_root=(--allow-root)
lintian_rc=0
lintian "${lintian_root[@]}" --fail-on error,warning -I --tag-display-limit 0 "$deb" \
  >"$work/lintian.txt" 2>&1 || lintian_rc=$?
hardening_tags=$(grep -E '^I: [^ ]+: hardening-' "$work/lintian.txt" || true)
[ "$fortified" = yes ] || hardening_tags=$(grep -v ': hardening-no-fortify-functions ' <<<"$hardening_tags" || true)
if [ "$lintian_rc" -ne 0 ] || grep -qE '^(E|W): ' "$work/lintian.txt" || [ -n "$hardening_tags" ]; then
  cat "$work/lintian.txt" >&2
  fail "lintian (exit $lintian_rc)"
fi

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
# The manual pages, compressed, render without a warning.
for program in korva-antemortem korva-host korva-demo-db; do
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "man page of $program missing"
  gzip -t "$page" || fail "$program.1.gz is not gzip"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.txt" 2>"$work/man-err.txt" ||
    { cat "$work/man-err.txt" >&2; fail "man $program"; }
  [ ! -s "$work/man-err.txt" ] || { cat "$work/man-err.txt" >&2; fail "man $program warns"; }
  grep -q "^NOME" "$work/man.txt" || fail "man $program rendered no NOME section"
done
# The changelog's latest entry is the package's version.
doc="$root/usr/share/doc/korva-antemortem"
[ -f "$doc/copyright" ] || fail "copyright missing"
zcat "$doc/changelog.gz" >"$work/changelog" || fail "changelog.gz missing"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "changelog's version $changelog_version is not the package's $(dpkg-deb -f "$deb" Version)"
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
