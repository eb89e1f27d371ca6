#!/usr/bin/env bash
# Makes the Windows installer, lucen-<version>-win64-setup.exe, and a portable zip of the same
# tree, in build/windows/dist (or $1): cross-builds everything first (scripts/build-windows.sh).
#
# The tree: bin/ holds both programs, the DLLs they load (found by walking their imports) and
# Qt's plugins; sample/ the sample content the per-user mode copies from; the licence beside.
# The installer installs for the current user (no administrator needed), adds Start-menu
# entries in Chinese and English that open the per-user data folder, and an uninstaller that
# leaves that folder (%APPDATA%\Lucen, the answers) alone.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${LUCEN_WIN_BUILD:-$repo/build/windows}
dist=${1:-$build/dist}
"$repo"/scripts/install-deps.sh --windows
"$repo"/scripts/build-windows.sh "$build" >/dev/null
prefix=$(cat "$build/prefix.txt")
version=$(sed -n 's/^project(lucen VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
name=lucen-$version-win64

stage=$build/stage/$name
rm -rf "$build/stage" && mkdir -p "$stage/bin" "$stage/sample" "$dist"
cp "$build/lucen.exe" "$build/lucen-content.exe" "$stage/bin/"

# Qt's plugins the program loads: the Windows platform, both SQL drivers, the native style and
# the image formats.
for dir in platforms sqldrivers styles imageformats; do
    mkdir -p "$stage/bin/$dir"
done
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/bin/platforms/"
cp "$prefix/plugins/sqldrivers/qsqlite.dll" "$prefix/plugins/sqldrivers/qsqlpsql.dll" \
    "$stage/bin/sqldrivers/"
cp "$prefix"/plugins/styles/*.dll "$stage/bin/styles/"
cp "$prefix"/plugins/imageformats/*.dll "$stage/bin/imageformats/"

# Every DLL any of these imports that is not part of Windows, found in the cross-built prefix
# or the compiler's runtime.
search=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
# libpq is loaded at run time (LoadLibrary), so no import names it: it goes in by name.
cp "$prefix/bin/libpq.dll" "$stage/bin/"
queue=("$stage"/bin/*.exe "$stage"/bin/*.dll "$stage"/bin/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    # Names are matched without regard to case, as Windows does (libpq is imported as LIBPQ.dll).
    for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        [ -n "$(find "$stage/bin" -maxdepth 1 -iname "$dll")" ] && continue
        found=$(find "${search[@]}" -maxdepth 1 -iname "$dll" -print -quit)
        if [ -n "$found" ]; then
            cp "$found" "$stage/bin/"
            queue+=("$stage/bin/$(basename "$found")")
        fi
    done
done
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/bin/*.exe "$stage"/bin/*.dll \
    "$stage"/bin/*/*.dll

# Translations, when the build has them: the program's own .qm files (lrelease's output, also
# embedded in the program) and, for those languages, Qt's for its standard dialogs. Qt looks in
# translations\ of the tree (its prefix is the folder above the bin\ holding Qt6Core.dll); .qm
# files are the same on every system, so Qt's come from the build machine's Qt of the same
# version.
qm=$(find "$build" -path "$build/stage" -prune -o -path "$build/wineprefix" -prune -o \
    -name 'lucen_*.qm' -print)
if [ -n "$qm" ]; then
    mkdir -p "$stage/translations"
    for f in $qm; do
        cp "$f" "$stage/translations/"
        language=$(basename "$f" .qm)
        language=${language#lucen_}
        for own in /usr/share/qt6/translations/qtbase_"$language".qm \
            /usr/share/qt6/translations/qtbase_"${language%%_*}".qm; do
            if [ -f "$own" ]; then
                cp "$own" "$stage/translations/"
                break
            fi
        done
    done
fi

cp "$build/sample/date.db" "$build/sample/lucen.ini" "$stage/sample/"
(cd "$repo/scales" && find . -name '*.yaml' -o -name README.md) | while read -r f; do
    mkdir -p "$stage/sample/scales/$(dirname "$f")"
    cp "$repo/scales/$f" "$stage/sample/scales/$f"
done
# Windows' editors want CR LF.
sed 's/$/\r/' /usr/share/common-licenses/GPL-3 >"$stage/COPYING.txt"
sed 's/$/\r/' "$repo/data/copyright" >"$stage/copyright.txt"

# The portable zip: the same tree; run bin\lucen.exe --user, or give it a data folder.
rm -f "$dist/$name-portable.zip"
(cd "$build/stage" && zip -q -r -X "$dist/$name-portable.zip" "$name")

nsi=$build/stage/lucen.nsi
IFS=. read -r major minor patch <<<"$version"
cat >"$nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "MUI2.nsh"
!include "x64.nsh"

Name "鹭岑心理测试量表程序 (Lucen) $version"
OutFile "$dist/$name-setup.exe"
InstallDir "\$LOCALAPPDATA\\Programs\\Lucen"
InstallDirRegKey HKCU "Software\\Lucen" "InstallDir"
BrandingText "Lucen $version, GPL-3.0-or-later"

VIProductVersion "$major.$minor.$patch.0"
VIAddVersionKey "ProductName" "Lucen"
VIAddVersionKey "FileDescription" "Lucen $version setup"
VIAddVersionKey "FileVersion" "$version"
VIAddVersionKey "ProductVersion" "$version"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "$stage/COPYING.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "Lucen"
    SetShellVarContext current
    SetOutPath "\$INSTDIR"
    File /r "$stage/*"
    WriteUninstaller "\$INSTDIR\\uninstall.exe"
    ; Both entries open the user's own data folder, copying the sample there the first time.
    CreateDirectory "\$SMPROGRAMS\\Lucen"
    CreateShortcut "\$SMPROGRAMS\\Lucen\\鹭岑心理测试量表程序.lnk" "\$INSTDIR\\bin\\lucen.exe" "--user"
    CreateShortcut "\$SMPROGRAMS\\Lucen\\Lucen psychological test scales.lnk" "\$INSTDIR\\bin\\lucen.exe" "--user"
    WriteRegStr HKCU "Software\\Lucen" "InstallDir" "\$INSTDIR"
    !define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lucen"
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "DisplayName" "鹭岑心理测试量表程序 (Lucen)"
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "DisplayVersion" "$version"
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "Publisher" "The Lucen developers"
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "DisplayIcon" "\$INSTDIR\\bin\\lucen.exe"
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "UninstallString" '"\$INSTDIR\\uninstall.exe"'
    WriteRegStr HKCU "\${UNINSTALL_KEY}" "QuietUninstallString" '"\$INSTDIR\\uninstall.exe" /S'
    WriteRegDWORD HKCU "\${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "\${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program's files only: the answers in %APPDATA%\\Lucen stay.
Section "Uninstall"
    SetShellVarContext current
    RMDir /r "\$INSTDIR\\bin"
    RMDir /r "\$INSTDIR\\sample"
    RMDir /r "\$INSTDIR\\translations"
    Delete "\$INSTDIR\\COPYING.txt"
    Delete "\$INSTDIR\\copyright.txt"
    Delete "\$INSTDIR\\uninstall.exe"
    RMDir "\$INSTDIR"
    RMDir /r "\$SMPROGRAMS\\Lucen"
    DeleteRegKey HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lucen"
    DeleteRegKey HKCU "Software\\Lucen"
SectionEnd
EOF
makensis -V2 -INPUTCHARSET UTF8 "$nsi"
echo "$dist/$name-setup.exe"
echo "$dist/$name-portable.zip"
