#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left alone.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
  libgl-dev libglx-dev
  libqpdf-dev qpdf libsqlite3-dev sqlite3 libxlsxwriter-dev unzip libharfbuzz-dev
  libdeflate-dev
  postgresql postgresql-client libpq-dev
  fonts-liberation fonts-dejavu-core
  poppler-utils xvfb xauth x11-utils openbox
  qt6-translations-l10n desktop-file-utils
  lintian man-db dpkg-dev
  cups-daemon cups-client libcups2-dev
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
