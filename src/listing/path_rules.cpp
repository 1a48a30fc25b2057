#include "listing/path_rules.h"

namespace tavrik {

std::string strip_sep(std::string_view path) {
    // "/" is never part of a multi-byte UTF-8 character, so testing the last
    // byte is testing the last character.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace tavrik
