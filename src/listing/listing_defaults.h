// The settings a listing starts from when nobody has chosen others: the
// format string and the filter boxes' states. The window's form stores the
// same values as its controls' settings (a window test holds them equal);
// tavrik-list and the walk take them from here.
#pragma once

#include "listing/attr_filter.h"

namespace tavrik {

// The entry's directory, "/", its name.
inline constexpr const char* kDefaultFormat = "%s/%s";

// ReadOnly, Hidden, Directory and Archive grayed (either); System and Volume
// unchecked (bit clear).
inline constexpr FilterStates kStartupFilterStates = {FilterState::Grayed,    FilterState::Grayed,
                                                      FilterState::Unchecked, FilterState::Unchecked,
                                                      FilterState::Grayed,    FilterState::Grayed};

}  // namespace tavrik
