#!/usr/bin/env bash
# Runs every fuzz target for many inputs (default 10^6 each), several targets at once, in an
# optimised ASan+UBSan build of its own (build/fuzz). Each target keeps its corpus, log and any
# crash in build/fuzz-runs/<target>/, so a second run goes on from what the first found. The
# database reader runs a few hundred inputs a second, so its inputs are shared out between
# three libFuzzer jobs on one corpus (logs fuzz-<n>.log); the others run as one process each.
#   fuzz/run-long.sh [RUNS] [PARALLEL] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
parallel=${2:-8}
shift $(($# < 2 ? $# : 2))

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUCEN_SANITIZE=ON -DLUCEN_FUZZ=ON -DLUCEN_TESTS=OFF -DLUCEN_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$parallel"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    # The dearest first, so they are not left to run alone at the end.
    targets=(fuzz_dump_database fuzz_catalogue_model)
    for dir in fuzz/corpus/*/; do
        t=$(basename "$dir")
        [[ " ${targets[*]} " == *" $t "* ]] || targets+=("$t")
    done
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export RUNS=$runs ROOT=$PWD

run_one() {
    local t=$1 out=$ROOT/build/fuzz-runs/$1 jobs=1
    [ "$t" = fuzz_dump_database ] && jobs=3
    mkdir -p "$out/corpus"
    rm -f "$out"/log "$out"/fuzz-*.log
    local seeds
    seeds=$(find "$ROOT/fuzz/corpus/$t" -type f | sort | paste -sd, -)
    local args=(-runs=$(((RUNS + jobs - 1) / jobs)) -max_len=4096 -print_final_stats=1
                -artifact_prefix="$out/" -seed_inputs="$seeds")
    # Jobs with one seed would repeat each other's mutations.
    if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); else args+=(-seed=1); fi
    local start=$SECONDS status=0
    (cd "$out" && "$ROOT/build/fuzz/fuzz/$t" "${args[@]}" corpus >"$out/log" 2>&1) || status=$?
    local done
    done=$(cat "$out"/log "$out"/fuzz-*.log 2>/dev/null | grep -E '^#[0-9]+[[:space:]]+DONE' |
        tr -s ' \t' ' ' | paste -sd';' -)
    echo "$t: exit $status, $((SECONDS - start)) s, ${done:-no DONE line, see $out/log}"
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
