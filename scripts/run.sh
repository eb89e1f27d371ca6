#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the sample database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUCEN_TESTS=OFF -DLUCEN_BENCH=OFF
cmake --build build/release
# The program opens date.db in its current directory.
cd build/release/sample
exec ../app/lucen "$@"
