# Warnings for everything we compile; -Werror is left to CI through TAVRIK_WERROR.
option(TAVRIK_WERROR "Treat warnings as errors" OFF)
add_compile_options(
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # Trigraphs are gone from C++17 on; "??-" in a string is just text.
    -Wno-trigraphs)
if(TAVRIK_WERROR)
    add_compile_options(-Werror)
endif()
