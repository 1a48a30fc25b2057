# The Debian package: `cpack -G DEB` in a Release build folder makes
# tavrik_<version>_<architecture>.deb with both programs, the icons, the
# desktop entry, the manual pages, the bash completion and the metainfo. Its
# dependencies are computed from the programs' libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrik")
set(CPACK_PACKAGE_CONTACT "Tavrik maintainers <maintainers@tavrik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recursive listing of a directory tree, in a window or on the command line")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavrik writes one line for every entry below a folder whose attributes\n"
    "pass a tri-state filter on six attributes (ReadOnly, Hidden, System,\n"
    "Volume, Directory, Archive), made from a format string. The window\n"
    "(tavrik) previews the listing or saves it to a text file, and\n"
    "tavrik-list does the same from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
