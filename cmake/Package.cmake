# The Debian package: `cpack -G DEB` in a Release build folder makes
# tavrik_<version>_<architecture>.deb with both programs, the icons, the
# desktop entry, the manual pages, the message catalogues, the bash, zsh and
# fish completions, the metainfo, the changelog and the copyright file. Its
# dependencies are computed from the programs' libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrik")
set(CPACK_PACKAGE_CONTACT "${TAVRIK_MAINTAINER}")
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
# Qt's own dialogs in the user's language; Qt's Wayland platform (without it
# a session with Wayland alone has no display for the window); libsmbclient
# for smb:// paths (loaded at run time by the helper that lists shares, so not
# a dependency: without it the programs work and an smb:// path says what to
# install).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, libsmbclient")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

# Stripping for the package also drops the compiler's .comment notes (the
# start files bring one), as Debian's own packages are stripped. Runs after
# the programs' own install rules, which strip them.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program ${CMAKE_INSTALL_BINDIR}/tavrik ${CMAKE_INSTALL_BINDIR}/tavrik-list
                        ${CMAKE_INSTALL_LIBEXECDIR}/tavrik/tavrik-smb-helper)
            set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
            if(EXISTS \"\${file}\")
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${file}\"
                                COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endforeach()
    endif()")

include(CPack)
