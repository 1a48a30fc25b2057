// The texts of the standard error box.
#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// The period rule: a "." is appended when the message is not empty and its
// last byte is greater than "." (0x2E) as an unsigned byte, so a message that
// ends in a multi-byte character, a letter, a digit or "?" gets one, and one
// ending in ".", ")", "!", ",", "-" or a space does not.
std::string error_box_text(std::string_view message);

// The application's title from the program file's path: the name without
// its folder, cut before its first ".", every character after the first in
// lower case ("/usr/bin/Tavrik.bin" gives "Tavrik").
std::string application_title(std::string_view program_path);

}  // namespace tavrik
