#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian, unpacks it into a
# clean folder and runs the installed programs from there on a fresh demo database, as IT
# staff would after dpkg -i.
#
#   test_package.sh BUILD_DIR [SANITIZED]
#
# SANITIZED is no (the default) or yes for the sanitizer build, whose binaries are never
# shipped: it has no _FORTIFY_SOURCE, and its sanitizers keep the source file of each check,
# build folder included, in the binaries.
set -euo pipefail
build=$1
sanitized=${2:-no}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
case $sanitized in yes | no) ;; *) fail "SANITIZED is yes or no, not $sanitized" ;; esac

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
# lintian calls a binary unfortified when none of its calls got a checked form, which also
# happens when the compiler never knew a buffer's size (korva-demo-db's copies all sit in Qt's
# inline code). So the tag is waived only when the build compiled every file with the checks.
if [ "$sanitized" = yes ]; then
  hardening_tags=$(grep -v ': hardening-no-fortify-functions ' <<<"$hardening_tags" || true)
elif [ -f "$build/compile_commands.json" ] &&
  ! grep '"command"' "$build/compile_commands.json" | grep -qv -- '-D_FORTIFY_SOURCE=2'; then
  hardening_tags=$(grep -v ': hardening-no-fortify-functions ' <<<"$hardening_tags" || true)
fi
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
if [ "$sanitized" = no ] && grep -l "$build" "$root"/usr/bin/* "$plugin" >/dev/null 2>&1; then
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
# Without a display the host still hands the session over.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$root/usr/bin/korva-host" --sqlite "$work/plant.db" --sync-only >"$work/host.txt" 2>&1 ||
  { cat "$work/host.txt" >&2; fail "host --sync-only without a display"; }

# A user of the installed programs: no database on the command line, only the settings file.
home="$work/home"
mkdir -p "$home/.config/korva"
user_env=(env -u KORVA_SETTINGS -u KORVA_DB_DRIVER -u KORVA_DB_SERVER -u KORVA_DB_USER
  -u KORVA_DB_PASSWORD HOME="$home" XDG_CONFIG_HOME="$home/.config" PATH="$root/usr/bin:$PATH")
if [ ! -e /etc/korva/antemortem.conf ]; then
  rc=0
  "${user_env[@]}" korva-antemortem --date 16/12/2026 --output "$work/none" \
    >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  [ "$rc" -eq 2 ] && grep -q "nenhum banco de dados informado" "$work/err.txt" ||
    { cat "$work/err.txt" >&2; fail "korva-antemortem without a database: exit $rc"; }
fi
printf '[database]\n; the plant\ndriver=QSQLITE\nserver=%s\n' "$work/plant.db" \
  >"$home/.config/korva/antemortem.conf"
chmod 600 "$home/.config/korva/antemortem.conf"
"${user_env[@]}" korva-antemortem --date 16/12/2026 --output "$work/from-settings" \
  >"$work/out.txt" 2>"$work/err.txt" || { cat "$work/err.txt" >&2; fail "report from the settings"; }
[ -f "$work/from-settings/AnteMortem.pdf" ] || fail "no report from the settings' database"

# The desktop menu's command, run as the menu runs it: under a display it shows the main
# window on the settings' database, and without settings a window saying what to configure.
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null ||
  fail "Xvfb and xwininfo are not installed (scripts/install-deps.sh)"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(cat "$work/display")"
# Runs the menu's command and waits (on the condition, up to a minute that only a fault
# needs) for a window whose title starts with $1; leaves it running in $menu_pid.
menu_shows() {
  local title=$1
  "${user_env[@]}" DISPLAY="$display" QT_QPA_PLATFORM= KORVA_OPEN_COMMAND=true \
    sh -c "exec $exec_line" >"$work/menu.txt" 2>&1 &
  menu_pid=$!
  for _ in $(seq 600); do
    if xwininfo -display "$display" -root -tree 2>/dev/null | grep -qF "\"$title"; then
      return 0
    fi
    kill -0 "$menu_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/menu.txt" >&2
  return 1
}
menu_shows "Korva - Frig" || fail "the desktop entry's command showed no main window"
kill "$menu_pid"
wait "$menu_pid" 2>/dev/null || true
if [ ! -e /etc/korva/antemortem.conf ]; then
  rm "$home/.config/korva/antemortem.conf"
  menu_shows "Korva - Relat" || fail "without settings the desktop entry's command showed nothing"
  grep -q "Nenhum banco de dados configurado" "$work/menu.txt" || fail "no message: $(cat "$work/menu.txt")"
  kill "$menu_pid"
  wait "$menu_pid" 2>/dev/null || true
fi
echo "package $(basename "$deb") installs and runs: $pages pages"
