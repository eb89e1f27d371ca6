#!/usr/bin/env bash
# lucen-content build against the sqlite3 shell importing the same rows from SQL in one
# transaction, side by side, pinned to one core. Sources are generated here: ten items of
# four options per scale, a hundred scales per folder.
#
#   bench/authoring_bench.sh [TOOL]      TOOL: lucen-content (build/release/tools/lucen-content)
#   CPU=3 RUNS=5 SIZES="1000 10000 100000" bench/authoring_bench.sh
#
# Prints one row per size: medians of RUNS runs of each (in alternating order), the ratio
# build / import, and the peak resident memory of each (the largest of the runs). check is
# the sources' part of build (reading and checking them); build - check is the database's
# part (writing, indexing, reading back), given as a ratio to the import too.
set -euo pipefail

tool=$(realpath "${1:-build/release/tools/lucen-content}")
cpu=${CPU:-2}
runs=${RUNS:-5}
sizes=${SIZES:-"1000 10000 100000"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # ITEMS DIR
    awk -v items="$1" -v out="$2" 'BEGIN {
        scales = int(items / 10); folders = int(scales / 100); if (folders < 1) folders = 1
        n = 0
        for (f = 0; f < folders; f++) {
            dir = sprintf("%s/%03d-folder", out, f)
            system("mkdir -p " dir)
            printf "name: 文件夹%d\nremarks: 基准用的文件夹\n", f > (dir "/folder.yaml")
            close(dir "/folder.yaml")
            for (s = 0; s < scales / folders; s++) {
                file = sprintf("%s/%03d-scale.yaml", dir, s)
                printf "name: 量表%d\nremarks: 基准用的量表\ncitation: 无\nlicence: 无\noptions:\n", n > file
                for (v = 0; v < 4; v++) printf "  - {value: %d, caption: 选项%d}\n", v, v > file
                print "items:" > file
                for (i = 1; i <= 10; i++) printf "  - text: 第%d题的问题文字\n", i > file
                print "bands:\n  thresholds: [10]\n  texts: [低, 高]" > file
                close(file)
                n++
            }
        }
    }'
}

# Runs a command pinned to the core; appends "seconds peak-KB" to the file $1.
measure() {
    local into=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$cpu" "$@" >/dev/null
    cat "$work/time" >>"$into"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { sort -n | tail -1; }

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), core $cpu; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%8s %9s %9s %9s %7s %9s %10s %10s\n" items check_s build_s import_s ratio db_ratio \
    build_MB import_MB
for size in $sizes; do
    src="$work/src-$size"
    generate "$size" "$src"
    "$tool" build "$src" -o "$work/first" >/dev/null
    sqlite3 "$work/first/date.db" .dump >"$work/rows.sql"
    grep -q '^BEGIN TRANSACTION;' "$work/rows.sql"
    rm -f "$work/check" "$work/build" "$work/import"
    for run in $(seq "$runs"); do
        rm -rf "$work/out" "$work/import.db"
        if [ $((run % 2)) -eq 1 ]; then
            measure "$work/build" "$tool" build "$src" -o "$work/out"
            measure "$work/import" sh -c "sqlite3 '$work/import.db' <'$work/rows.sql'"
        else
            measure "$work/import" sh -c "sqlite3 '$work/import.db' <'$work/rows.sql'"
            measure "$work/build" "$tool" build "$src" -o "$work/out"
        fi
        measure "$work/check" "$tool" check "$src"
    done
    check=$(cut -d' ' -f1 "$work/check" | median)
    build=$(cut -d' ' -f1 "$work/build" | median)
    import=$(cut -d' ' -f1 "$work/import" | median)
    printf "%8d %9.2f %9.2f %9.2f %7.2f %9.2f %10.1f %10.1f\n" "$size" "$check" "$build" "$import" \
        "$(awk -v b="$build" -v i="$import" 'BEGIN { print b / i }')" \
        "$(awk -v b="$build" -v c="$check" -v i="$import" 'BEGIN { print (b - c) / i }')" \
        "$(cut -d' ' -f2 "$work/build" | peak | awk '{ print $1 / 1024 }')" \
        "$(cut -d' ' -f2 "$work/import" | peak | awk '{ print $1 / 1024 }')"
    rm -rf "$src" "$work/first"
done
