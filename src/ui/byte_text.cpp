#include "ui/byte_text.h"

namespace tavrik::ui {
namespace {

constexpr char32_t kEscapeBase = 0xF0000;  // U+F0000 + byte, for bytes 0x80..0xFF
constexpr char32_t kEscapeFirst = kEscapeBase + 0x80;
constexpr char32_t kEscapeLast = kEscapeBase + 0xFF;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `bytes` that does
// not encode an escape code point; 0 when the first byte must be escaped.
std::size_t valid_sequence(std::string_view bytes) {
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(at(i))) return 0;
    // F3 B0 82 xx and F3 B0 83 xx encode U+F0080..U+F00FF, the escapes.
    if (length == 4 && lead == 0xF3 && at(1) == 0xB0 && (at(2) == 0x82 || at(2) == 0x83)) return 0;
    return length;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

QString from_valid_utf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The index of the first byte from `from` on that must be escaped, or the
// size of `bytes` when none must.
std::size_t next_escaped(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = valid_sequence(bytes.substr(i));
        if (length == 0) return i;
        i += length;
    }
    return i;
}

}  // namespace

QString text_of_bytes(std::string_view bytes) {
    // Valid runs go through Qt's decoder whole; only escaped bytes are added
    // one by one.
    std::size_t i = next_escaped(bytes, 0);
    if (i == bytes.size()) return from_valid_utf8(bytes);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t run = 0;  // start of the current valid run
    while (i < bytes.size()) {
        text += from_valid_utf8(bytes.substr(run, i - run));
        text += QString::fromUcs4(std::u32string(1, kEscapeBase + static_cast<unsigned char>(bytes[i])).data(), 1);
        run = i + 1;
        i = next_escaped(bytes, run);
    }
    text += from_valid_utf8(bytes.substr(run));
    return text;
}

void append_text_utf8_of_bytes(std::string& out, std::string_view bytes) {
    std::size_t run = 0;  // start of the current valid run
    for (std::size_t i = next_escaped(bytes, 0); i < bytes.size(); i = next_escaped(bytes, run)) {
        out.append(bytes.substr(run, i - run));
        append_utf8(out, kEscapeBase + static_cast<unsigned char>(bytes[i]));
        run = i + 1;
    }
    out.append(bytes.substr(run));
}

bool bytes_are_text_utf8(std::string_view bytes) { return next_escaped(bytes, 0) == bytes.size(); }

std::string bytes_of_text(QStringView text) {
    // Without surrogates there is no escape code point: Qt's encoder does it.
    bool surrogates = false;
    for (const QChar c : text) surrogates = surrogates || c.isSurrogate();
    if (!surrogates) return text.toUtf8().toStdString();

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[++i]);
        } else if (c.isSurrogate()) {
            code = 0xFFFD;  // a lone half of a pair
        }
        if (code >= kEscapeFirst && code <= kEscapeLast) {
            bytes += static_cast<char>(code - kEscapeBase);
        } else {
            append_utf8(bytes, code);
        }
    }
    return bytes;
}

}  // namespace tavrik::ui
