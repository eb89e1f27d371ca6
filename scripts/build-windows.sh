#!/usr/bin/env bash
# Cross-builds Lucen for 64-bit Windows into build/windows (or $1): the libraries first
# (scripts/windows-deps.sh, cached), then the program, the authoring tool and the tests, with
# warnings as errors. The sample is built by the Windows tool under Wine. Prints nothing but
# the build's output; LUCEN_WIN_PREFIX is left in build/windows/prefix.txt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/windows}
jobs=${LUCEN_JOBS:-$(nproc)}
prefix=$("$repo"/scripts/windows-deps.sh | tail -1)
export LUCEN_WIN_PREFIX=$prefix
mkdir -p "$build"
echo "$prefix" >"$build/prefix.txt"
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DLUCEN_WIN_PREFIX="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/scripts/wine-run.sh" \
    -DCMAKE_INSTALL_BINDIR=bin \
    -DLUCEN_WERROR=ON -DLUCEN_TESTS=ON -DLUCEN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
