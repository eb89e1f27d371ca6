#!/usr/bin/env bash
# The programs start without the PostgreSQL client: libpq is loaded by a seat when it first
# connects (seat/src/libpq.cpp), so neither it nor anything that needs it may be linked in.
#   tests/libpq_at_start_test.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || { echo "FAIL: readelf found no libraries in $program"; status=1; }
    if grep -E '^libpq\.' <<<"$needed"; then
        echo "FAIL: $program is linked to libpq"
        status=1
    fi
    # Loaded at start, libraries' own needs included.
    if LD_TRACE_LOADED_OBJECTS=1 "$program" | grep -E 'libpq\.so'; then
        echo "FAIL: starting $program loads libpq"
        status=1
    fi
done
exit $status
