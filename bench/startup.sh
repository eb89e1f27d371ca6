#!/usr/bin/env bash
# Process-level start-up: from a new process to the program's main window on screen, on a
# generated catalogue of N items (and N/10 entries) or on the build's sample ("sample"), against
# the floor in one process (lucen-bench-floor: every row of the same three tables read through
# SQLite's own interface, then a bare window in the program's fonts). Both run interleaved in a
# fresh random order each round, pinned to one core; the figures are medians. Peak memory is the
# maximum resident set (/usr/bin/time). ratio is the floor's time over ours (1: as fast as the
# floor); memory is our peak over the floor's.
#
#   bench/startup.sh [N|sample ...]   default: 100000
#   BUILD=build/release CPU=2 ROUNDS=21 QT_QPA_PLATFORM=offscreen bench/startup.sh sample 100000
# BEFORE=path/to/an/older/lucen-bench-startup adds that build's start to the same rounds.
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
for program in lucen-bench-flow lucen-bench-startup lucen-bench-floor; do
    [ -x "$build/bench/$program" ] || {
        echo "startup.sh: build $build/bench/$program first" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
before=${BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
printf '%8s %8s | %9s %9s | %6s | %8s %8s %7s' items entries "lucen ms" "floor ms" ratio \
    "lucen MB" "floor MB" memory
[ -z "$before" ] && echo || printf ' | %10s %6s %9s\n' "before ms" ratio "before MB"

for items in "${sizes[@]}"; do
    data="$work/$items"
    if [ "$items" = sample ]; then
        [ -f "$build/sample/date.db" ] || { echo "startup.sh: build the sample first" >&2; exit 1; }
        mkdir -p "$data" && cp "$build/sample/date.db" "$build/sample/lucen.ini" "$data/"
    else
        "$build/bench/lucen-bench-flow" --write-catalogue="$data" --items="$items" >/dev/null \
            2>"$work/stderr" || {
            cat "$work/stderr" >&2
            exit 1
        }
    fi
    : >"$work/lucen" && : >"$work/floor" && : >"$work/before"
    (
        cd "$data"
        for ((r = 0; r < rounds; ++r)); do
            for which in $(printf 'lucen\nfloor\n%s' "${before:+before}" | shuf); do
                case $which in
                    lucen) run "$build/bench/lucen-bench-startup" >>"$work/lucen" ;;
                    floor) run "$build/bench/lucen-bench-floor" >>"$work/floor" ;;
                    before) run "$before" >>"$work/before" ;;
                esac
            done
        done
    )
    lucen=$(cut -d' ' -f1 "$work/lucen" | median)
    floor=$(cut -d' ' -f1 "$work/floor" | median)
    lucenPeak=$(cut -d' ' -f2 "$work/lucen" | sort -n | tail -n 1)
    floorPeak=$(cut -d' ' -f2 "$work/floor" | sort -n | tail -n 1)
    rows=$(sqlite3 "$data/date.db" "SELECT count(*) FROM \"量表\" WHERE \"目录\" = 0")
    entries=$(sqlite3 "$data/date.db" "SELECT count(*) FROM \"量表\" WHERE \"目录\" = 1")
    awk -v n="$rows" -v e="$entries" -v l="$lucen" -v f="$floor" -v lp="$lucenPeak" \
        -v fp="$floorPeak" 'BEGIN {
            printf "%8d %8d | %9.1f %9.1f | %6.2f | %8.1f %8.1f %6.2fx",
                n, e, l / 1000, f / 1000, f / l, lp / 1024, fp / 1024, lp / fp
        }'
    if [ -n "$before" ]; then
        old=$(cut -d' ' -f1 "$work/before" | median)
        oldPeak=$(cut -d' ' -f2 "$work/before" | sort -n | tail -n 1)
        awk -v o="$old" -v f="$floor" -v op="$oldPeak" \
            'BEGIN { printf " | %10.1f %6.2f %9.1f", o / 1000, f / o, op / 1024 }'
    fi
    echo
    rm -rf "$data"
done
