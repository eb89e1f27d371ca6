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
