#include "support/dos_values.h"

namespace tavrik::testing {
namespace {

void pad_to(std::string& out, std::size_t unit) {
    while (out.size() % unit != 0) out.push_back('\0');
}

void put16(std::string& out, std::uint16_t value) {
    pad_to(out, 2);
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    pad_to(out, 4);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void zeros(std::string& out, std::size_t count) { out.append(count, '\0'); }

}  // namespace

std::string samba_record(std::uint16_t version, std::uint32_t flags, std::uint32_t word, std::string_view text,
                         std::string_view name) {
    std::string out(text);
    out.push_back('\0');
    put16(out, version);
    put16(out, version);
    switch (version) {
        case 1:  // attrib, ea_size, size, alloc_size, create_time, change_time
            put32(out, word);
            zeros(out, 4 + 8 + 8 + 8 + 8);
            break;
        case 2:  // flags, attrib, ea_size, size, alloc_size, three times, name
            put32(out, flags);
            put32(out, word);
            zeros(out, 4 + 8 + 8 + 8 + 8 + 8);
            out.append(name);
            out.push_back('\0');
            break;
        case 3:  // valid_flags, attrib, ea_size, size, alloc_size, two times
            put32(out, flags);
            put32(out, word);
            zeros(out, 4 + 8 + 8 + 8 + 8);
            break;
        case 4:  // valid_flags, attrib, itime, create_time
            put32(out, flags);
            put32(out, word);
            zeros(out, 8 + 8);
            break;
        case 5:  // valid_flags, attrib, create_time
            put32(out, flags);
            put32(out, word);
            zeros(out, 8);
            break;
        default:
            // An unknown version's record: the word where versions 2 to 5 have it.
            put32(out, flags);
            put32(out, word);
            zeros(out, 8);
            break;
    }
    return out;
}

std::string le_word(std::uint32_t word) {
    std::string out;
    put32(out, word);
    return out;
}

}  // namespace tavrik::testing
