#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (errors fail), unpacks it and runs the
# unpacked programs on the unpacked sample.
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*"; exit 1; }

deb=$(scripts/package.sh)
[ -f "$deb" ] || fail "scripts/package.sh made no package"
version=$(sed -n 's/^project(lucen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "lucen_${version}_$(dpkg --print-architecture).deb" ] \
    || fail "package named $(basename "$deb")"

echo "lintian $deb:"
lintian --fail-on error --display-level '>=warning' "$deb" || fail "lintian reports errors"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6sql6-sqlite libpq5 libqt6widgets6 libc6; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = fonts-noto-cjk ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
out=$(env -u DISPLAY -u QT_QPA_PLATFORM "$usr/bin/lucen" --version)
[ "$out" = "lucen $version" ] || fail "unpacked lucen --version printed '$out'"
"$usr/bin/lucen-content" dump "$usr/share/lucen" >"$work/dump.yaml" || fail "lucen-content dump"
# The dump deciphers the sample: every question of the installed sources is in it.
grep -h '^  - text:' "$usr"/share/lucen/scales/*/*.yaml | sort -u >"$work/questions"
[ -s "$work/questions" ] || fail "no questions found in the unpacked sources"
missing=$(grep -Fxvf <(grep '^  - text:' "$work/dump.yaml") "$work/questions" || true)
[ -z "$missing" ] || fail "questions missing from the dump: $missing"
desktop-file-validate "$usr/share/applications/org.example.lucen.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.example.lucen.metainfo.xml" >/dev/null \
    || fail "appstreamcli validate"
grep -qx 'License: GPL-3+' "$work/root/usr/share/doc/lucen/copyright" \
    || fail "the package's copyright does not name GPL-3+"
echo "package $(basename "$deb"): lintian clean of errors, unpacked programs work"
