// Values as CSV (RFC 4180) and JSON write them, for the lister's --csv and
// --json. Names are bytes: CSV passes bytes that are not valid UTF-8
// through unchanged; JSON writes each such byte as \udcXX, the lone
// surrogate that Python's "surrogateescape" turns back into that byte.
#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// Appends `value` as one CSV field: quoted, its quotes doubled, when it
// holds a comma, a quote, a CR or an LF; as it is otherwise.
void append_csv_field(std::string& out, std::string_view value);

// Appends `value` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view value);

// The length of the valid UTF-8 sequence at the start of `bytes` (1 to 4),
// or 0 where it is not one (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view bytes) noexcept;

}  // namespace tavrik
