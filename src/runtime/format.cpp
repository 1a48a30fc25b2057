#include "runtime/format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "runtime/exceptions.h"
#include "runtime/platform_text.h"

namespace tavrik {

namespace {

// How a directive's letter turns its argument into text.
enum class Conversion { String, Signed, Unsigned, Hex };

// One directive with its numbers resolved against the arguments.
struct Directive {
    std::size_t argument = 0;
    Conversion conversion = Conversion::String;
    std::size_t width = 0;
    bool left = false;
    bool has_precision = false;
    std::size_t precision = 0;
};

// A directive that does not fit: which message, and its bytes from the "%"
// through the letter (not yet cut to an excerpt).
struct Fault {
    bool missing_argument = false;
    std::string_view directive;
};

constexpr std::size_t kExcerptLimit = 31;

// The directive's bytes as the error message quotes them: at most 31 bytes,
// and never ending in a UTF-8 sequence that the cut (or the letter, which is
// a single byte) left incomplete.
std::string_view excerpt(std::string_view directive) {
    std::string_view kept = directive.substr(0, std::min(directive.size(), kExcerptLimit));
    std::size_t start = kept.size();
    // Back over at most three continuation bytes to the last lead byte.
    for (int steps = 0; steps < 4 && start > 0; ++steps) {
        --start;
        if ((static_cast<unsigned char>(kept[start]) & 0xC0U) != 0x80U) break;
    }
    if (start < kept.size()) {
        const auto lead = static_cast<unsigned char>(kept[start]);
        std::size_t length = 1;
        if ((lead & 0xE0U) == 0xC0U) length = 2;
        else if ((lead & 0xF0U) == 0xE0U) length = 3;
        else if ((lead & 0xF8U) == 0xF0U) length = 4;
        if (kept.size() - start < length) kept = kept.substr(0, start);
    }
    return kept;
}

std::string fault_message(const Fault& fault) {
    return platform_text(fault.missing_argument ? "Format string '%s' has no matching argument"
                                                : "Format string '%s' is invalid or does not match the argument type",
                         excerpt(fault.directive));
}

// Reads a format string and reports its literal runs and directives, in
// order, to the two callbacks:
//   on_literal(begin, size)      bytes of `format` to copy
//   on_directive(const Directive&)
// Returns the first directive that does not fit, after which nothing more
// is reported. A directive cut short by the end of `format` ends the reading
// without a report and without a fault.
//
// The numbers of "*" and the checks of each letter depend only on the
// arguments' count and types (and an integer's value for "*"), so a caller
// that knows only those can parse once and apply the result to many texts.
template <typename OnLiteral, typename OnDirective>
std::optional<Fault> parse_format(std::string_view format, std::span<const FormatArg> args, OnLiteral&& on_literal,
                                  OnDirective&& on_directive) {
    const std::size_t end = format.size();
    std::size_t counter = 0;
    std::size_t i = 0;

    // Decimal digits (saturating, so an absurd index still counts as past
    // the last argument) or "*"; absent when neither is there.
    const auto read_number = [&](std::size_t& pos) -> std::optional<std::size_t> {
        if (pos < end && format[pos] == '*') {
            ++pos;
            if (counter >= args.size()) return 0;
            const FormatArg& arg = args[counter++];
            return arg.is_string() ? 0 : std::size_t{arg.number()};
        }
        if (pos >= end || format[pos] < '0' || format[pos] > '9') return std::nullopt;
        constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
        std::size_t value = 0;
        while (pos < end && format[pos] >= '0' && format[pos] <= '9') {
            const auto digit = static_cast<std::size_t>(format[pos] - '0');
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
            ++pos;
        }
        return value;
    };

    while (i < end) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            on_literal(i, end - i);
            break;
        }
        if (percent > i) on_literal(i, percent - i);
        if (percent + 1 < end && format[percent + 1] == '%') {
            on_literal(percent + 1, std::size_t{1});
            i = percent + 2;
            continue;
        }

        Directive directive;
        std::size_t pos = percent + 1;
        std::optional<std::size_t> number;
        // Index prefixes: any number of "[-]number:" groups, the last one
        // setting the counter; a "-" in such a group is forgotten.
        for (;;) {
            directive.left = false;
            if (pos < end && format[pos] == '-') {
                directive.left = true;
                ++pos;
            }
            number = read_number(pos);
            if (pos < end && format[pos] == ':') {
                counter = number.value_or(0);
                ++pos;
                continue;
            }
            break;
        }
        directive.width = number.value_or(0);
        if (pos < end && format[pos] == '.') {
            ++pos;
            directive.has_precision = true;
            directive.precision = read_number(pos).value_or(0);
        }
        if (pos >= end) return std::nullopt;  // cut short: dropped

        const char letter = format[pos++];
        const std::string_view bytes = format.substr(percent, pos - percent);
        if (counter >= args.size()) return Fault{true, bytes};
        const bool is_string = args[counter].is_string();
        switch (letter) {
            case 's':
            case 'S':
                if (!is_string) return Fault{false, bytes};
                directive.conversion = Conversion::String;
                break;
            case 'd':
            case 'D':
                if (is_string) return Fault{false, bytes};
                directive.conversion = Conversion::Signed;
                break;
            case 'u':
            case 'U':
                if (is_string) return Fault{false, bytes};
                directive.conversion = Conversion::Unsigned;
                break;
            case 'x':
            case 'X':
                if (is_string) return Fault{false, bytes};
                directive.conversion = Conversion::Hex;
                break;
            default: return Fault{false, bytes};
        }
        directive.argument = counter++;
        on_directive(directive);
        i = pos;
    }
    return std::nullopt;
}

// Appends `text` padded with spaces to `width` bytes, on the left unless
// `left`.
void append_padded(std::string& out, std::string_view text, std::size_t width, bool left) {
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (pad != 0 && !left) out.append(pad, ' ');
    out.append(text);
    if (pad != 0 && left) out.append(pad, ' ');
}

void append_text(std::string& out, std::string_view text, std::size_t width, bool left, bool has_precision,
                 std::size_t precision) {
    if (has_precision && precision < text.size()) text = text.substr(0, precision);
    if (width == 0) {
        out.append(text);
        return;
    }
    append_padded(out, text, width, left);
}

// A 32-bit argument keeps its 32-bit meaning (%u of -1 is 4294967295), a
// wide one is taken in 64 bits.
void append_integer(std::string& out, const Directive& directive, const FormatArg& arg) {
    bool negative = false;
    std::uint64_t magnitude = arg.is_wide() ? static_cast<std::uint64_t>(arg.wide_value()) : arg.value();
    const bool below_zero = arg.is_wide() ? arg.wide_value() < 0 : static_cast<std::int32_t>(arg.value()) < 0;
    if (directive.conversion == Conversion::Signed && below_zero) {
        negative = true;
        magnitude = arg.is_wide() ? 0U - magnitude : std::uint64_t{0U - arg.value()};
    }
    const std::uint64_t base = directive.conversion == Conversion::Hex ? 16U : 10U;
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    std::string text;
    if (negative) text.push_back('-');
    if (directive.has_precision && directive.precision > count) text.append(directive.precision - count, '0');
    while (count > 0) text.push_back(digits[--count]);
    append_padded(out, text, directive.width, directive.left);
}

}  // namespace

std::string format(std::string_view format, std::initializer_list<FormatArg> args) {
    return tavrik::format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string format(std::string_view format, std::span<const FormatArg> arguments) {
    // Every directive is checked before any is applied: a wide one before a
    // bad one would otherwise pad up to 4 GiB only to be thrown away.
    const auto nothing = [](const auto&...) {};
    if (const std::optional<Fault> fault = parse_format(format, arguments, nothing, nothing))
        throw EConvertError(fault_message(*fault));
    std::string out;
    parse_format(
        format, arguments, [&](std::size_t begin, std::size_t size) { out.append(format.substr(begin, size)); },
        [&](const Directive& directive) {
            const FormatArg& arg = arguments[directive.argument];
            if (directive.conversion == Conversion::String) {
                append_text(out, arg.text(), directive.width, directive.left, directive.has_precision,
                            directive.precision);
            } else {
                append_integer(out, directive, arg);
            }
        });
    return out;
}

LineFormat::LineFormat(std::string format, std::vector<bool> more_are_strings) : format_(std::move(format)) {
    // Only the arguments' types matter to the parse, not their text (nor,
    // but for a "*", an integer's value).
    std::vector<FormatArg> line_args = {FormatArg(""), FormatArg("")};
    bool any_integer = false;
    for (const bool is_string : more_are_strings) {
        line_args.push_back(is_string ? FormatArg("") : FormatArg::wide(0));
        any_integer = any_integer || !is_string;
    }
    if (any_integer && format_.find('*') != std::string::npos) {
        parse_per_line_ = true;
        return;
    }
    const std::optional<Fault> fault = parse_format(
        format_, line_args,
        [&](std::size_t begin, std::size_t size) {
            // Runs that follow each other in format_ (as around "%%") become one.
            if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Literal &&
                pieces_.back().literal_begin + pieces_.back().literal_size == begin) {
                pieces_.back().literal_size += size;
                return;
            }
            Piece piece;
            piece.kind = Piece::Kind::Literal;
            piece.literal_begin = begin;
            piece.literal_size = size;
            pieces_.push_back(piece);
        },
        [&](const Directive& directive) {
            Piece piece;
            piece.kind = Piece::Kind::Argument;
            piece.argument = directive.argument;
            piece.integer = directive.conversion != Conversion::String;
            piece.is_signed = directive.conversion == Conversion::Signed;
            piece.hex = directive.conversion == Conversion::Hex;
            piece.width = directive.width;
            piece.left = directive.left;
            piece.has_precision = directive.has_precision;
            piece.precision = directive.precision;
            pieces_.push_back(piece);
        });
    if (fault) {
        error_message_ = fault_message(*fault);
        pieces_.clear();
        return;
    }
    plain_ = true;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Literal) {
            literal_bytes_ += piece.literal_size;
        } else if (piece.integer || piece.width != 0 || piece.has_precision || piece.argument > 1) {
            plain_ = false;
        } else {
            ++(piece.argument == 0 ? directory_uses_ : name_uses_);
        }
    }
}

std::size_t LineFormat::sized_line_size(std::string_view directory, std::string_view name) const noexcept {
    std::size_t size = 0;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Literal) {
            size += piece.literal_size;
            continue;
        }
        const std::size_t text = (piece.argument == 0 ? directory : name).size();
        const std::size_t used = piece.has_precision ? std::min(piece.precision, text) : text;
        size += std::max(piece.width, used);
    }
    return size;
}

void LineFormat::format_into(std::string& out, std::string_view directory, std::string_view name) const {
    if (!error_message_.empty()) throw EConvertError(error_message_);
    // Sized once, so a line costs its length: growing it piece by piece
    // would double its storage, and a wide line would briefly be held twice.
    const std::size_t size = line_size(directory, name);
    if (out.capacity() < size) {
        out = std::string();  // let the old storage go before taking the new
        out.reserve(size);
    }
    out.clear();  // keeps the capacity of earlier lines
    append_line(out, directory, name);
}

void LineFormat::append_line(std::string& out, std::string_view directory, std::string_view name) const {
    if (!error_message_.empty()) throw EConvertError(error_message_);
    const std::size_t kept = out.size();
    out.resize(kept + line_size(directory, name));
    write_line(out.data() + kept, directory, name);
}

char* LineFormat::write_line(char* out, std::string_view directory, std::string_view name) const noexcept {
    if (plain_) {
        for (const Piece& piece : pieces_) {
            const std::string_view text =
                piece.kind == Piece::Kind::Literal
                    ? std::string_view(format_).substr(piece.literal_begin, piece.literal_size)
                : piece.argument == 0 ? directory
                                      : name;
            out = std::copy_n(text.data(), text.size(), out);
        }
        return out;
    }
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Literal) {
            out = std::copy_n(format_.data() + piece.literal_begin, piece.literal_size, out);
            continue;
        }
        // As append_text: cut to the precision, padded with spaces to the
        // width on the left, or on the right for "-".
        std::string_view text = piece.argument == 0 ? directory : name;
        if (piece.has_precision && piece.precision < text.size()) text = text.substr(0, piece.precision);
        const std::size_t pad = piece.width > text.size() ? piece.width - text.size() : 0;
        if (pad != 0 && !piece.left) out = std::fill_n(out, pad, ' ');
        out = std::copy_n(text.data(), text.size(), out);
        if (pad != 0 && piece.left) out = std::fill_n(out, pad, ' ');
    }
    return out;
}

void LineFormat::format_into(std::string& out, std::span<const FormatArg> args) const {
    if (parse_per_line_) {
        out = tavrik::format(format_, args);
        return;
    }
    if (!error_message_.empty()) throw EConvertError(error_message_);
    // As above, sized once; an integer takes at most 20 digits and a sign.
    constexpr std::size_t kIntegerBytes = 21;
    std::size_t size = 0;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Literal) {
            size += piece.literal_size;
        } else if (piece.integer) {
            size += std::max(piece.width, std::max(piece.precision, kIntegerBytes));
        } else {
            const std::size_t text = args[piece.argument].text().size();
            size += std::max(piece.width, piece.has_precision ? std::min(piece.precision, text) : text);
        }
    }
    if (out.capacity() < size) {
        out = std::string();
        out.reserve(size);
    }
    out.clear();
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Kind::Literal) {
            out.append(format_, piece.literal_begin, piece.literal_size);
        } else if (piece.integer) {
            Directive directive;
            directive.conversion = piece.hex         ? Conversion::Hex
                                   : piece.is_signed ? Conversion::Signed
                                                     : Conversion::Unsigned;
            directive.width = piece.width;
            directive.left = piece.left;
            directive.has_precision = piece.has_precision;
            directive.precision = piece.precision;
            append_integer(out, directive, args[piece.argument]);
        } else {
            append_text(out, args[piece.argument].text(), piece.width, piece.left, piece.has_precision,
                        piece.precision);
        }
    }
}

}  // namespace tavrik
