#!/usr/bin/env bash
# Process-level start-up: from a new process to the program's main window on screen, on a
# generated catalogue of N items (and N/10 entries), against the floor: a bare Qt window's
# start plus the sqlite3 shell reading every row of the same three tables. The three commands
# run interleaved in a fresh random order each round, pinned to one core; the figures are
# medians. Peak memory is the maximum resident set (/usr/bin/time).
#
#   bench/startup.sh [N ...]          default N: 100000
#   BUILD=build/release CPU=2 ROUNDS=21 QT_QPA_PLATFORM=offscreen bench/startup.sh 1000 10000 100000
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build/release}")
cpu=${CPU:-2}
rounds=${ROUNDS:-21}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000)
for tool in /usr/bin/time taskset sqlite3 shuf; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing" >&2; exit 1; }
done
for program in lucen-bench-flow lucen-bench-startup lucen-bench-bare-window; do
    [ -x "$build/bench/$program" ] || {
        echo "startup.sh: build $build/bench/$program first" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sql="SELECT * FROM \"量表\"; SELECT * FROM \"结果\"; SELECT * FROM \"说明\";"

# One timed run: prints "milliseconds peak-KB".
run() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" taskset -c "$cpu" "$@" >/dev/null 2>"$work/stderr" || {
        echo "startup.sh: $* failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/peak")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPU $cpu of: $(lscpu | sed -n 's/^Model name: *//p'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %8s | %9s %9s %9s | %6s %6s | %8s %8s %9s\n' items entries "lucen ms" "bare ms" \
    "sqlite ms" ratio goal "lucen MB" "bare MB" "2xdisk MB"
for items in "${sizes[@]}"; do
    data="$work/$items"
    "$build/bench/lucen-bench-flow" --write-catalogue="$data" --items="$items" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    : >"$work/lucen" && : >"$work/bare" && : >"$work/sqlite"
    (
        cd "$data"
        for ((r = 0; r < rounds; ++r)); do
            for which in $(printf 'lucen\nbare\nsqlite\n' | shuf); do
                case $which in
                    lucen) run "$build/bench/lucen-bench-startup" >>"$work/lucen" ;;
                    bare) run "$build/bench/lucen-bench-bare-window" >>"$work/bare" ;;
                    sqlite) run sqlite3 date.db "$sql" >>"$work/sqlite" ;;
                esac
            done
        done
    )
    lucen=$(cut -d' ' -f1 "$work/lucen" | median)
    bare=$(cut -d' ' -f1 "$work/bare" | median)
    sqlite=$(cut -d' ' -f1 "$work/sqlite" | median)
    lucenPeak=$(cut -d' ' -f2 "$work/lucen" | sort -n | tail -n 1)
    barePeak=$(cut -d' ' -f2 "$work/bare" | sort -n | tail -n 1)
    disk=$(stat -c %s "$data/date.db")
    entries=$(sqlite3 "$data/date.db" "SELECT count(*) FROM \"量表\" WHERE \"目录\" = 1")
    awk -v n="$items" -v e="$entries" -v l="$lucen" -v b="$bare" -v s="$sqlite" -v lp="$lucenPeak" \
        -v bp="$barePeak" -v d="$disk" 'BEGIN {
            ratio = l / (b + s)
            printf "%8d %8d | %9.1f %9.1f %9.1f | %6.2f %6s | %8.1f %8.1f %9.1f  memory %s\n",
                n, e, l / 1000, b / 1000, s / 1000, ratio, (ratio <= 1.3 ? "met" : "missed"),
                lp / 1024, bp / 1024, 2 * d / 1048576,
                (lp * 1024 <= 2 * d + bp * 1024 ? "met" : "missed")
        }'
    rm -rf "$data"
done
