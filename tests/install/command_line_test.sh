#!/usr/bin/env bash
# lucen --help and --version answer without a display, a platform plugin or a database.
# Usage: command_line_test.sh LUCEN VERSION
set -euo pipefail
lucen=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # no date.db here

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$lucen" "$@"; }

for option in --version -v; do
    out=$(run "$option")
    [ "$out" = "lucen $version" ] || { echo "FAIL: $option printed '$out'"; exit 1; }
done
out=$(run --help)
for word in --user '--data <DIR>' '[DIR]' --version; do
    grep -qF -- "$word" <<<"$out" || { echo "FAIL: --help does not mention $word:"; echo "$out"; exit 1; }
done
# Help wins over a mistake elsewhere on the line.
run --no-such-option --help >/dev/null
[ -z "$(ls -A)" ] || { echo "FAIL: left files behind: $(ls -A)"; exit 1; }
echo "lucen --help and --version work without a display"
