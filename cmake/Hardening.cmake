# Release builds (the package's) carry the hardening Debian builds its own
# packages with: checked string and memory functions, stack protectors, and
# relocations made read-only and resolved at start. (Position-independent
# executables are the compiler's default on Debian.)
add_compile_options(
    "$<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>"
    "$<$<CONFIG:Release>:-fstack-protector-strong>")
add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
