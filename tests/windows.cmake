# The Windows build's tests run under Wine (scripts/test-windows.sh). These sources test POSIX
# behaviour (fork, signals, file modes) and stay with the Linux build; their Windows
# counterparts are in the *_windows_test.cpp files.
set(LUCEN_POSIX_ONLY_TEST_SOURCES build_test.cpp sources_test.cpp)
