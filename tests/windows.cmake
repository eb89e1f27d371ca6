# The Windows build's tests run under Wine (scripts/test-windows.sh). These sources test POSIX
# behaviour (fork, signals, file modes, other users) and stay with the Linux build; their Windows
# counterpart for the content rebuild is tools/build_steps_windows_test.cpp.
# Whole Qt Test programs that kill a child with a signal stay out of the Windows build.
set(LUCEN_POSIX_ONLY_TESTS test_records_flow)
# full_disk_test.cpp fills a small tmpfs it mounts as root. content_replaced_test.cpp renames
# over and deletes a database SQLite holds open, which Windows refuses while a handle is open.
set(LUCEN_POSIX_ONLY_TEST_SOURCES build_test.cpp sources_test.cpp database_test.cpp
    full_disk_test.cpp content_replaced_test.cpp)
# The .sav and .xlsx writers' tests, where the Windows toolchain has not the writers' libraries
# (their readers, pspp and python3's openpyxl, are Linux programs too).
if(NOT (LUCEN_HAVE_SAV AND LUCEN_HAVE_XLSX))
    list(APPEND LUCEN_POSIX_ONLY_TEST_SOURCES research_export_test.cpp)
endif()
