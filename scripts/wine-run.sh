#!/usr/bin/env bash
# Runs a program of the Windows build under Wine with the cross-built libraries, the compiler's
# runtime and Qt's plugins on its path: the build's emulator (the sample is built with the
# Windows tool) and the test runner's. LUCEN_WIN_PREFIX is the cross-built prefix
# (scripts/windows-deps.sh prints it); without it, the prefix.txt that scripts/build-windows.sh
# leaves in the build folder, found from the current folder up, and a Wine prefix beside it.
set -euo pipefail
if [ -z "${LUCEN_WIN_PREFIX:-}" ]; then
    dir=$PWD
    while [ "$dir" != / ] && [ ! -f "$dir/prefix.txt" ]; do
        dir=$(dirname "$dir")
    done
    [ -f "$dir/prefix.txt" ] || { echo "wine-run.sh: set LUCEN_WIN_PREFIX" >&2; exit 2; }
    LUCEN_WIN_PREFIX=$(cat "$dir/prefix.txt")
    export WINEPREFIX=${WINEPREFIX:-$dir/wineprefix}
fi
windows() { printf 'Z:%s' "${1//\//\\}"; }
WINEPATH="$(windows "$LUCEN_WIN_PREFIX/bin");$(windows /usr/lib/gcc/x86_64-w64-mingw32/12-posix)"
WINEPATH+=";$(windows /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
# Wine passes no QT_* variable on to Windows programs (Qt finds its plugins beside its DLLs);
# give Qt's options on the command line, e.g. -platform offscreen.
export WINEDEBUG=${WINEDEBUG:--all}
# No prompts for Wine's browser and .NET stand-ins when a prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
