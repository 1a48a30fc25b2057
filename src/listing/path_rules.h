// Normalising the search path before a listing.
#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// Cuts one trailing "/" (at most one byte); an empty path stays empty.
std::string strip_sep(std::string_view path);

}  // namespace tavrik
