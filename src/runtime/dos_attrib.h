// DOS attributes as the file systems and Windows-facing programs keep them,
// decoded from an extended attribute's value. Pure functions over the bytes:
// reading the value is attribute_word's business (through xattr_value).
//
// Two meanings, told apart by `replaces`:
//   - a word (Samba's binary record, an NTFS volume's or an SMB server's
//     32-bit word) replaces ReadOnly, Hidden, System and Archive of the POSIX
//     base;
//   - Wine's hex text (and Samba 3's) adds its Hidden and System to the base.
// Only ReadOnly, Hidden, System and Archive are ever taken from a value:
// Directory comes from the entry's type, Volume is never set, and the
// higher bits (normal, temporary, compressed, not indexed...) are dropped.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrik {

struct DosAttributes {
    std::uint32_t bits = 0;  // within ReadOnly | Hidden | System | Archive
    bool replaces = false;   // bits replace the base's four, rather than add
    bool present = false;    // the value said something at all

    friend bool operator==(const DosAttributes&, const DosAttributes&) = default;
};

// user.DOSATTRIB as Samba and Wine store it: Samba's binary record
// (a NUL-terminated string, a 16-bit version, a 16-bit union switch equal to
// it, then that version's info record; little-endian, NDR alignment; versions
// 1 to 5), or, when no record parses, hex text "0x..." up to the first NUL
// (Wine's form, and Samba's compat form, a value that ends after its string).
// Anything else, truncated records included, gives nothing.
DosAttributes parse_samba_dos_attrib(std::string_view value) noexcept;

// A volume's own 32-bit little-endian word (system.ntfs_attrib,
// user.cifs.dosattrib): exactly four bytes, else nothing.
DosAttributes parse_dos_word(std::string_view value) noexcept;

// The attribute word with the DOS attributes applied to `base` (a word with
// Directory or Archive from the type, ReadOnly from the write bits and Hidden
// for a dot-name). Directory, and the base's ReadOnly and Hidden, survive a
// replacing word: a file either calls read-only is read-only.
std::uint32_t apply_dos_attributes(std::uint32_t base, DosAttributes dos) noexcept;

}  // namespace tavrik
