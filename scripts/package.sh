#!/usr/bin/env bash
# Builds the Debian package lucen_<version>_<arch>.deb into build/package/ and prints its path.
# A build folder of its own, so no answers given in a development sample end up in the package,
# built with Debian's hardening flags.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS" \
LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DLUCEN_TESTS=OFF -DLUCEN_BENCH=OFF >&2
cmake --build "$out" -j "${LUCEN_JOBS:-$(nproc)}" >&2
rm -f "$out"/lucen_*.deb
(cd "$out" && cpack -G DEB >&2)
ls "$out"/lucen_*.deb
