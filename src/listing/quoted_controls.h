// Names in messages, with the bytes that would steer a terminal quoted.
#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// `text` with each control character written as find writes it in its
// diagnostics: "\a", "\b", "\t", "\n", "\v", "\f", "\r" by name, every other
// byte below 0x20 and DEL as a backslash and three octal digits ("\033"),
// and a C1 control (U+0080 to U+009F, the UTF-8 bytes C2 80 to C2 9F) as
// its two bytes in octal ("\302\233"). Everything else, invalid UTF-8
// included, stays as it is. For messages only: a name read back from a
// message need not be the name, the listing's lines keep the bytes.
std::string quoted_controls(std::string_view text);

}  // namespace tavrik
