# Warnings for everything we compile; -Werror is left to CI through TAVRIK_WERROR.
option(TAVRIK_WERROR "Treat warnings as errors" OFF)
add_compile_options(
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # -Wnull-dereference is left out: at -O2 it fires inside the standard
    # library and Qt headers on code paths that cannot be taken.
    # Trigraphs are gone from C++17 on; "??-" in a string is just text.
    -Wno-trigraphs)
if(TAVRIK_WERROR)
    add_compile_options(-Werror)
endif()
