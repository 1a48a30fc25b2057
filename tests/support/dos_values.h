// DOS attribute values as the outside world writes them, built byte by byte
// for tests: Samba's binary user.DOSATTRIB record and a volume's 32-bit word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrik::testing {

// Samba's record: `text` and its NUL, the version and the union switch
// (both `version`), then that version's info record with `flags` (its
// valid-flags from version 2 on) and `word`; version 2 ends with `name` and
// its NUL. Times and sizes are zero. Little-endian, NDR alignment.
std::string samba_record(std::uint16_t version, std::uint32_t flags, std::uint32_t word, std::string_view text = "",
                         std::string_view name = "");

// A 32-bit little-endian word (system.ntfs_attrib, user.cifs.dosattrib).
std::string le_word(std::uint32_t word);

}  // namespace tavrik::testing
