#!/usr/bin/env bash
# Peak memory of reading scale sources: lucen-content check of a catalogue of 100 folders,
# 9,900 scales and 100,000 items (the shape the start-up benchmark builds), once as a source
# folder and once as the stream dump prints, each run three times under /usr/bin/time -v.
#
#   bench/source_memory.sh [path/to/lucen-content]
set -euo pipefail
tool=${1:-build/release/tools/lucen-content}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sources=$work/sources
items=0
for f in $(seq 0 99); do
    folder=$(printf '%s/%03d-folder' "$sources" "$f")
    mkdir -p "$folder"
    printf 'name: 文件夹%d\nremarks: 基准用的文件夹\n' "$f" >"$folder/folder.yaml"
    for s in $(seq 0 98); do
        n=$((f * 99 + s))
        count=$((n < 100 ? 20 : 10))
        items=$((items + count))
        {
            printf 'name: 量表%d\nremarks: 基准用的量表\ncitation: 无\nlicence: 无\noptions:\n' "$n"
            for v in 0 1 2 3; do
                printf '  - {value: %d, caption: 选项%d}\n' "$v" "$v"
            done
            printf 'items:\n'
            for i in $(seq 1 "$count"); do
                printf '  - text: 第%d题的问题文字\n' "$i"
            done
            printf 'bands:\n  thresholds: [10]\n  texts: [低, 高]\n'
        } >"$(printf '%s/%02d-scale.yaml' "$folder" "$s")"
    done
done
[ "$items" -eq 100000 ] || { echo "wrong number of items: $items" >&2; exit 1; }

"$tool" build "$sources" -o "$work/db" >/dev/null
"$tool" dump "$work/db" >"$work/stream.yaml"

peak() {
    for _ in 1 2 3; do
        /usr/bin/time -v "$tool" check "$1" 2>&1 >/dev/null |
            sed -n 's/.*Maximum resident set size (kbytes): //p'
    done | sort -n | sed -n 2p
}
echo "source folder: median peak RSS $(($(peak "$sources") / 1024)) MiB"
echo "stream:        median peak RSS $(($(peak "$work/stream.yaml") / 1024)) MiB"
