#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite twice: a g++ Release build (the
# optimiser's warnings only show there; then the Debian package), and a clang Debug build under
# AddressSanitizer + UndefinedBehaviorSanitizer that also runs the fuzz targets over their seeds
# and then for a bounded number of inputs or seconds each (fuzz/README.md). Warnings are errors
# in both. LUCEN_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${LUCEN_JOBS:-$(nproc)}

# Each server test stops its own throw-away PostgreSQL; one that was killed (a timeout) cannot.
# Whatever this run started and left running is stopped when it ends, however it ends.
stamp=$(mktemp "${TMPDIR:-/tmp}/lucen-test-run.XXXXXX")
stop_left_servers() {
    local pidfile data
    for pidfile in "${TMPDIR:-/tmp}"/lucen-pg-*/data/postmaster.pid; do
        [ -f "$pidfile" ] && [ "$pidfile" -nt "$stamp" ] || continue
        data=$(dirname "$pidfile")
        echo "test.sh: stopping a server a killed test left running: $data" >&2
        if [ "$(id -u)" -eq 0 ]; then
            runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$data" stop -m immediate \
                >/dev/null 2>&1 || true
        else
            /usr/lib/postgresql/15/bin/pg_ctl -D "$data" stop -m immediate >/dev/null 2>&1 || true
        fi
        rm -rf "$(dirname "$data")"
    done
    for pidfile in "${TMPDIR:-/tmp}"/lucen-pgbouncer-*/pooler.pid; do
        [ -f "$pidfile" ] && [ "$pidfile" -nt "$stamp" ] || continue
        echo "test.sh: stopping a pooler a killed test left running: $(dirname "$pidfile")" >&2
        kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
        rm -rf "$(dirname "$pidfile")"
    done
    rm -f "$stamp"
}
trap stop_left_servers EXIT

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUCEN_WERROR=ON -DLUCEN_TESTS=ON -DLUCEN_BENCH=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"
# The Debian package: built in a folder of its own, checked with lintian, unpacked and run.
tests/install/package_test.sh

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUCEN_WERROR=ON -DLUCEN_SANITIZE=ON -DLUCEN_FUZZ=ON -DLUCEN_TESTS=ON -DLUCEN_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$jobs"
