#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed tree as a user would.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/lucen
bin/lucen-content
share/applications/org.example.lucen.desktop
share/doc/lucen/changelog.gz
share/doc/lucen/copyright
share/icons/hicolor/128x128/apps/org.example.lucen.png
share/icons/hicolor/16x16/apps/org.example.lucen.png
share/icons/hicolor/24x24/apps/org.example.lucen.png
share/icons/hicolor/256x256/apps/org.example.lucen.png
share/icons/hicolor/32x32/apps/org.example.lucen.png
share/icons/hicolor/48x48/apps/org.example.lucen.png
share/icons/hicolor/64x64/apps/org.example.lucen.png
share/icons/hicolor/scalable/apps/org.example.lucen.svg
share/lucen/date.db
share/lucen/help/guide.html
share/lucen/lucen.ini
share/lucen/scales/10-mood/10-phq9.yaml
share/lucen/scales/10-mood/20-gad7.yaml
share/lucen/scales/10-mood/30-sds.yaml
share/lucen/scales/10-mood/40-sas.yaml
share/lucen/scales/10-mood/50-dass21.yaml
share/lucen/scales/10-mood/60-cesd.yaml
share/lucen/scales/10-mood/70-phq4.yaml
share/lucen/scales/10-mood/folder.yaml
share/lucen/scales/20-substance/10-audit-c.yaml
share/lucen/scales/20-substance/20-audit.yaml
share/lucen/scales/20-substance/folder.yaml
share/lucen/scales/30-trauma/10-pcl5.yaml
share/lucen/scales/30-trauma/folder.yaml
share/lucen/scales/40-wellbeing/10-who5.yaml
share/lucen/scales/40-wellbeing/20-k10.yaml
share/lucen/scales/40-wellbeing/30-k6.yaml
share/lucen/scales/40-wellbeing/40-pss10.yaml
share/lucen/scales/40-wellbeing/50-rses.yaml
share/lucen/scales/40-wellbeing/folder.yaml
share/lucen/scales/50-somatic/10-phq15.yaml
share/lucen/scales/50-somatic/folder.yaml
share/lucen/scales/README.md
share/man/man1/lucen-content.1.gz
share/man/man1/lucen.1.gz
share/metainfo/org.example.lucen.metainfo.xml"
actual=$(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true
    fail "the installed files differ from the list (< expected, > installed)"
fi
# Users copy the sample, so all of it is readable; the programs run for everyone.
for f in share/lucen/date.db share/lucen/lucen.ini; do
    [ "$(stat -c %a "$prefix/$f")" = 644 ] || fail "$f is $(stat -c %a "$prefix/$f"), not 644"
done
for f in bin/lucen bin/lucen-content; do
    [ "$(stat -c %a "$prefix/$f")" = 755 ] || fail "$f is $(stat -c %a "$prefix/$f"), not 755"
done

out=$(env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/lucen" --version)
[ "$out" = "lucen $version" ] || fail "installed lucen --version printed '$out'"
"$prefix/bin/lucen-content" check --strict "$prefix/share/lucen/scales" \
    || fail "lucen-content check on the installed scales"

desktop-file-validate "$prefix/share/applications/org.example.lucen.desktop" \
    || fail "desktop-file-validate"
grep -qx 'Exec=lucen --user' "$prefix/share/applications/org.example.lucen.desktop" \
    || fail "the menu entry does not run lucen --user"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.lucen.metainfo.xml" \
    || fail "appstreamcli validate"
# The program's licence is named the same in the package's copyright and in the metadata.
grep -qx 'License: GPL-3+' "$prefix/share/doc/lucen/copyright" \
    || fail "the copyright file does not license the program under GPL-3+"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/lucen/copyright" || fail "the copyright file is not machine-readable"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$prefix/share/metainfo/org.example.lucen.metainfo.xml" || fail "the metadata names no licence"
cmp -s "$(dirname "$0")/../../LICENSE" /usr/share/common-licenses/GPL-3 \
    || fail "LICENSE is not the GPL version 3 text"
# Every place that names the version names the project's.
release=$(grep -o '<release version="[^"]*"' "$prefix/share/metainfo/org.example.lucen.metainfo.xml" \
    | head -1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the newest AppStream release is '$release', not $version"
entry=$(zcat "$prefix/share/doc/lucen/changelog.gz" | head -1)
[[ "$entry" == "lucen ($version) "* ]] || fail "the change log starts with '$entry'"
for page in lucen lucen-content; do
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"Lucen $version\"" \
        || fail "man $page does not name version $version"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The installed lucen --user finds the installed sample from its own place and fills an empty
# per-user folder; the window stays up until it is stopped.
mkdir -p "$work/xdg" "$work/home" "$work/cwd"
data=$work/xdg/lucen
# Starts lucen --user, waits until the per-user database is there, and stops the program once
# it has stayed up a second longer.
start_user() {
    (cd "$work/cwd" && exec env HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
        QT_QPA_PLATFORM=offscreen "$prefix/bin/lucen" --user >"$work/out" 2>&1) &
    local pid=$! status=0
    for _ in $(seq 300); do
        [ -e "$data/date.db" ] || ! kill -0 "$pid" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" || status=$?
        cat "$work/out"
        fail "lucen --user ended by itself with status $status"
    fi
    kill "$pid"
    wait "$pid" || true
}
start_user
cmp -s "$data/date.db" "$prefix/share/lucen/date.db" || fail "date.db is no copy of the sample"
cmp -s "$data/lucen.ini" "$prefix/share/lucen/lucen.ini" || fail "lucen.ini is no copy of the sample"
[ "$(stat -c %a "$data/lucen.ini")" = 600 ] || fail "the copied lucen.ini is $(stat -c %a "$data/lucen.ini")"
[ "$(stat -c %a "$data")" = 700 ] || fail "the per-user folder is $(stat -c %a "$data")"

# An answer written in between survives the next start, which copies nothing.
sqlite3 "$data/date.db" 'UPDATE "量表" SET "分值" = 3 WHERE id = (SELECT min(id) FROM "量表" WHERE "目录" = 0)'
before=$(sqlite3 "$data/date.db" 'SELECT id, "分值" FROM "量表" WHERE "分值" = 3')
[ -n "$before" ] || fail "could not write an answer"
start_user
after=$(sqlite3 "$data/date.db" 'SELECT id, "分值" FROM "量表" WHERE "分值" = 3')
[ "$after" = "$before" ] || fail "the answer was lost: '$before' became '$after'"
[ "$(ls -A "$data" | sort | tr '\n' ' ')" = "date.db lucen.ini " ] || fail "left in $data: $(ls -A "$data")"
[ ! -e "$work/cwd/date.db" ] || fail "a database was created in the current directory"
echo "installed tree as listed; installed lucen and lucen-content work"
