# The Debian package, made by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lucen)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Lucen developers")
set(CPACK_PACKAGE_CONTACT "The Lucen developers <maintainers@lucen.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administers psychological test scales")
set(CPACK_PACKAGE_DESCRIPTION
    "Lucen (鹭岑心理测试量表程序) shows a catalogue of psychological test\n"
    "scales. The user picks a scale, reads its remarks, answers its questions\n"
    "one at a time and gets a score and an interpretation. The content is kept\n"
    "enciphered in a local database, and the answers stay on the computer.\n"
    "\n"
    "The package holds the program, the authoring tool lucen-content that\n"
    "builds the content database from YAML sources, and sample scales for\n"
    "depression, anxiety and alcohol use.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lucen.example.org")
# Libraries found by dpkg-shlibdeps; the SQLite driver is a plugin no linker sees, and without
# it the database cannot be opened; nor is libpq, which a seat loads when it first connects.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libpq5")
# Without a CJK font the Chinese texts show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
