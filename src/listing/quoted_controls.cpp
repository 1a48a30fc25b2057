/*
 * Makes one pass over the bytes, copying printable ones and handing controls to a named escape
 * first, octal second; the two-byte C1 controls are tested before either, as each of their bytes
 * alone would pass for printable.
 */
#include "listing/quoted_controls.h"

namespace tavrik {
namespace {

constexpr unsigned char kDel = 0x7F;
// UTF-8 writes U+0080..U+009F as 0xC2 followed by 0x80..0x9F.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

void append_octal(std::string& out, unsigned char byte) {
    out.push_back('\\');
    // The byte is at most 255, so this digit is at most 3 and needs no mask: 0x9B gives 2, 3, 3.
    out.push_back(static_cast<char>('0' + (byte >> 6)));
    out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (byte & 7)));
}

// The C escape of a control that has one, or 0.
char named_escape(unsigned char byte) {
    switch (byte) {
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}

}  // namespace

std::string quoted_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, or bytes from 0x80 up could compare as negative and fall below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == kC1Lead && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= kC1First && next <= kC1Last) {
                append_octal(out, byte);
                append_octal(out, next);
                // The second byte is written already; without this it would follow again raw.
                ++i;
                continue;
            }
        }
        if (byte >= 0x20 && byte != kDel) {
            out.push_back(text[i]);
        } else if (const char name = named_escape(byte); name != 0) {
            out.push_back('\\');
            out.push_back(name);
        } else {
            append_octal(out, byte);
        }
    }
    return out;
}

}  // namespace tavrik
