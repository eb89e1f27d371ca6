#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, if any is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libsqlite3-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libyaml-dev
    fonts-noto-cjk xdg-utils
    # the install and package tests, and data/icons/render.sh
    dpkg-dev file lintian desktop-file-utils appstream man-db sqlite3 librsvg2-bin time
    # the report and CSV tests read back through these
    poppler-utils python3
    # sealing of records; the throw-away servers of the group-testing tests
    libsodium-dev postgresql-15 libqt6sql6-psql libpq-dev
    # the interface's translations (lupdate, lrelease) and Qt's own Chinese dialogs
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    # the screen-reader test, and the Chinese locale the language and report tests run under
    python3-pyatspi at-spi2-core dbus xvfb locales
    # scripts/screenshots.sh drives the windows on Xvfb and saves them
    xdotool imagemagick
    # exports for statistics programs, and the independent readers their tests use
    libreadstat-dev libxlsxwriter-dev pspp python3-openpyxl
    # rosters from Excel workbooks
    libminizip-dev
    # the trend charts of the people view
    qt6-charts-dev libqt6opengl6-dev
    # the connection pooler in front of the group-testing tests' server
    pgbouncer
)
# --windows: what scripts/windows-deps.sh, package-windows.sh and test-windows.sh need on top.
if [ "${1:-}" = --windows ]; then
    packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev xz-utils tcl make
        perl autoconf automake libtool nsis zip unzip wine wine64 xvfb xauth imagemagick
        fonts-noto-cjk)
fi

# The tests run under zh_CN.UTF-8; Debian ships the locale's sources, not the locale.
need_locale() {
    ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if need_locale; then
    "${sudo[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
