// The texts of the fields that are not plain numbers: times, the attribute
// letters, the type letter, the mode as ls writes it, the extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/entry_details.h"

namespace tavrik {

// "YYYY-MM-DD HH:MM:SS" in local time, or with `utc` "YYYY-MM-DDTHH:MM:SSZ";
// the fraction of a second is cut off (towards the past).
void append_time(std::string& out, Timestamp time, bool utc);

// The six attributes in the order of STATES, "RHSVDA", "-" for each clear.
void append_attribute_letters(std::string& out, std::uint32_t word);

// One letter as find's %y gives it (f d l p s c b); "?" for a type the
// system does not name.
char type_letter(std::uint32_t mode) noexcept;

// The type and permission bits as ls -l writes them ("-rw-r--r--").
void append_mode(std::string& out, std::uint32_t mode);

// The name after its last "." that is not its first byte; empty if none.
std::string_view extension(std::string_view name) noexcept;

}  // namespace tavrik
