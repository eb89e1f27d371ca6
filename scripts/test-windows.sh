#!/usr/bin/env bash
# The Windows part of the suite, under Wine: cross-builds the program, the tool and the tests
# (scripts/build-windows.sh; the libraries come from the recipe's cache), runs the window-free
# tests and a whole test of the sample in the main window on Qt's offscreen platform, compares
# the Windows tool's dump of the Windows-built sample with the Linux dump byte for byte, makes
# the installer, installs it silently and runs the installed program.
#
# Everything runs in a fresh Wine prefix in a temporary folder, with an Xvfb display of its
# own; both go when the script ends. LUCEN_WINDOWS=0 skips the whole part; LUCEN_WIN_BUILD
# names another build folder than build/windows. Run after the Linux
# build (scripts/test.sh does): the Linux dump comes from build/release.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ "${LUCEN_WINDOWS:-1}" = 0 ]; then
    echo "test-windows.sh: skipped (LUCEN_WINDOWS=0)"
    exit 0
fi
start=$(date +%s)
scripts/install-deps.sh --windows
build=${LUCEN_WIN_BUILD:-$repo/build/windows}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lucen-windows.XXXXXX")
export WINEPREFIX=$scratch/prefix
xvfb_pid=
finish() {
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT

# A display for Wine's window system, whatever the caller has.
exec 5>"$scratch/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
export DISPLAY=:$(head -1 "$scratch/display")

# Wine takes its fonts from fontconfig (Noto CJK for Chinese). Wine's own stand-ins (the
# fonts-wine package) are left out: its outline "MS Sans Serif" draws bold Latin letters badly.
wineboot -i >/dev/null 2>&1 || true

built=$(date +%s)
scripts/build-windows.sh "$build"
prefix=$(cat "$build/prefix.txt")
export LUCEN_WIN_PREFIX=$prefix
echo "test-windows.sh: Windows build ready after $(($(date +%s) - built)) s"
run() { scripts/wine-run.sh "$@"; }

failed=0
check() { # name command...
    local name=$1
    shift
    if "$@"; then
        echo "test-windows.sh: PASS $name"
    else
        echo "test-windows.sh: FAIL $name" >&2
        failed=1
    fi
}

# Tests that stay with the Linux build: those reading the program's output back with Linux
# programs (python3's csv, poppler's pdftotext, pdfimages, pdfinfo and pdffonts), a folder
# symlink (Windows lets only administrators make one), and a message matched with '/' where
# Windows writes '\'.
linux_only=(
    'CsvTest.AwkwardNamesReadBackExactly'
    'CsvTest.FormulaLikeTextsAreGuardedUnlessRawValuesAreAsked'
    'CsvTest.PersonColumnsFollowTheAlerts'
    'PersonReport.PdfHoldsThePersonEverySittingAndTheTrend'
    'ReportTest.Pdf*'
    'NormsTest.Pdf*'
    'GroupStatistics.CsvAndPdfCarryTheFigures'
    'Check.FolderLinkingBackUpIsAnError'
    'CheckRejects.FolderYamlWithItems'
)
filter="-$(IFS=:; echo "${linux_only[*]}")"
export LUCEN_VECTORS_DIR=$repo/../shared/vectors QT_QPA_PLATFORM=offscreen
# Qt puts every program of a Windows build in the build folder itself, beside the DLLs.
for t in cipher_tests store_tests content_tests records_tests tools_tests; do
    check "$t" run "$build/$t.exe" --gtest_brief=1 "--gtest_filter=$filter"
done
# A whole test of the sample in the main window, offscreen.
# Qt Test writes to the console only when there is one: its log goes to a file here.
flow_test() {
    local log=$scratch/test_flow.txt
    run "$build/test_flow.exe" -platform offscreen -o "$log,txt"
    local status=$?
    tr -d '\r' <"$log" | grep -a -E '^(FAIL|Totals)' -A2
    return $status
}
check "test_flow (offscreen)" flow_test

# The Windows tool's dump of the sample it built equals the Linux tool's of the Linux one.
linux_tool=$repo/build/release/tools/lucen-content
if [ ! -x "$linux_tool" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUCEN_WERROR=ON >/dev/null
    cmake --build build/release --target lucen-content sample_database
fi
"$linux_tool" dump build/release/sample -o "$scratch/dump-linux" >/dev/null
run "$build/lucen-content.exe" dump "$build/sample" -o "$scratch/dump-windows" >/dev/null
check "dump of the Windows-built sample equals the Linux dump" \
    diff -r "$scratch/dump-linux" "$scratch/dump-windows"

# The installer, silently, into this prefix; the installed program runs on its own DLLs.
scripts/package-windows.sh "$scratch/dist" >/dev/null
setup=$(ls "$scratch"/dist/lucen-*-win64-setup.exe)
check "silent install" wine "$setup" /S
installed=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Lucen 2>/dev/null | head -1)
version=$(sed -n 's/^project(lucen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installed_version() {
    [ -n "$installed" ] && env -u WINEPATH -u QT_PLUGIN_PATH WINEDEBUG=-all \
        wine "$installed/bin/lucen.exe" --version | tr -d '\r' | grep -qx "lucen $version"
}
check "installed lucen.exe --version" installed_version

echo "test-windows.sh: $(($(date +%s) - start)) s in all"
exit $failed
