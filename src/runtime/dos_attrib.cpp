#include "runtime/dos_attrib.h"

#include <cstddef>
#include <optional>

#include "runtime/attribute_word.h"

namespace tavrik {
namespace {

// What a DOS value may decide; Directory and Volume never come from it.
constexpr std::uint32_t kDosBits = faReadOnly | faHidden | faSysFile | faArchive;
// What Wine's hex text carries for us (it stores only hidden and system).
constexpr std::uint32_t kHexTextBits = faHidden | faSysFile;
// Valid-flags bit of the record's versions 3 to 5: the word is meaningful.
constexpr std::uint32_t kRecordHasAttrib = 0x1;

// Reads a little-endian NDR stream; every read checks the end first, so a
// malformed value fails instead of being read past.
class NdrReader {
public:
    explicit NdrReader(std::string_view data) noexcept : data_(data) {}

    bool at_end() const noexcept { return pos_ >= data_.size(); }

    // Skips a NUL-terminated string, its NUL included.
    bool skip_string() noexcept {
        const std::size_t nul = data_.find('\0', pos_);
        if (nul == std::string_view::npos) return false;
        pos_ = nul + 1;
        return true;
    }

    // NDR aligns each scalar to its size, counted from the value's start.
    bool align(std::size_t unit) noexcept {
        const std::size_t aligned = (pos_ + unit - 1) / unit * unit;
        if (aligned > data_.size()) return false;
        pos_ = aligned;
        return true;
    }

    bool skip(std::size_t count) noexcept {
        if (data_.size() - pos_ < count) return false;
        pos_ += count;
        return true;
    }

    bool u16(std::uint16_t& out) noexcept {
        if (!align(2) || data_.size() - pos_ < 2) return false;
        out = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
        pos_ += 2;
        return true;
    }

    bool u32(std::uint32_t& out) noexcept {
        if (!align(4) || data_.size() - pos_ < 4) return false;
        out = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        pos_ += 4;
        return true;
    }

private:
    std::uint32_t byte(std::size_t at) const noexcept { return static_cast<unsigned char>(data_[pos_ + at]); }

    std::string_view data_;
    std::size_t pos_ = 0;
};

// Sizes of the info records' fields after the attribute word (all 4-byte
// aligned, so no padding inside): ea_size, size, alloc_size and the times.
constexpr std::size_t kInfo1Tail = 4 + 8 + 8 + 8 + 8;      // ea_size size alloc create change
constexpr std::size_t kInfo2Tail = 4 + 8 + 8 + 8 + 8 + 8;  // ... write_time, then a name
constexpr std::size_t kInfo3Tail = 4 + 8 + 8 + 8 + 8;      // ea_size size alloc create change
constexpr std::size_t kInfo4Tail = 8 + 8;                  // itime create
constexpr std::size_t kInfo5Tail = 8;                      // create

DosAttributes word_attributes(std::uint32_t word) noexcept { return {word & kDosBits, true, true}; }

// Samba's binary record: nullopt when the value is none (so hex text may
// still speak), no attributes when it is one without a valid word.
std::optional<DosAttributes> parse_record(std::string_view value) noexcept {
    NdrReader in(value);
    if (!in.skip_string()) return std::nullopt;
    // A value that ends after its string is Samba's compat form: the string
    // is the hex text.
    if (in.at_end()) return std::nullopt;
    std::uint16_t version = 0;
    std::uint16_t level = 0;
    if (!in.u16(version) || !in.u16(level) || level != version) return std::nullopt;

    std::uint32_t flags = 0;
    std::uint32_t word = 0;
    switch (version) {
        case 1:
            if (!in.u32(word) || !in.skip(kInfo1Tail)) return std::nullopt;
            return word_attributes(word);
        case 2:
            // Version 2's flags are about the write time, not the word.
            if (!in.u32(flags) || !in.u32(word) || !in.skip(kInfo2Tail) || !in.skip_string()) return std::nullopt;
            return word_attributes(word);
        case 3:
        case 4:
        case 5: {
            const std::size_t tail = version == 3 ? kInfo3Tail : version == 4 ? kInfo4Tail : kInfo5Tail;
            if (!in.u32(flags) || !in.u32(word) || !in.skip(tail)) return std::nullopt;
            if ((flags & kRecordHasAttrib) == 0) return DosAttributes{};
            return word_attributes(word);
        }
        default:
            // Unknown, and 0xFFFF, which Samba never writes as a record.
            return std::nullopt;
    }
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

DosAttributes parse_hex_text(std::string_view value) noexcept {
    if (const auto nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
    if (value.size() < 2 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return {};
    std::uint32_t bits = 0;
    for (std::size_t i = 2; i < value.size(); ++i) {
        const int digit = hex_digit(value[i]);
        if (digit < 0) break;  // as strtoul: the digits up to the first other byte
        // Only the low byte matters; shifting keeps it exact however many
        // digits there are.
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return {bits & kHexTextBits, false, true};
}

}  // namespace

DosAttributes parse_samba_dos_attrib(std::string_view value) noexcept {
    if (const auto record = parse_record(value)) return *record;
    return parse_hex_text(value);
}

DosAttributes parse_dos_word(std::string_view value) noexcept {
    if (value.size() != 4) return {};
    NdrReader in(value);
    std::uint32_t word = 0;
    in.u32(word);
    return word_attributes(word);
}

std::uint32_t apply_dos_attributes(std::uint32_t base, DosAttributes dos) noexcept {
    if (!dos.present) return base;
    if (!dos.replaces) return base | dos.bits;
    return (base & (faDirectory | faReadOnly | faHidden)) | dos.bits;
}

}  // namespace tavrik
