// The string formatter: a format string and typed arguments into a new string.
//
// Directive language (bytes, not characters):
//   %%                       one "%"
//   %[index:][-][width][.precision]letter
//   index, width, precision: decimal digits or "*" (the "*" takes the argument
//   at the counter as the number and advances the counter; a string argument
//   counts as 0, and with no argument left the number is 0). An index sets the
//   argument counter (no digits: 0; of several indexes the last counts); each
//   letter takes the argument at the counter and advances it. "-" before the
//   width justifies left. "." without a number is precision 0.
//   Letters, either case: "s" takes a string argument, the precision cutting
//   it to at most that many bytes; "x" (upper-case hex digits), "d" (signed)
//   and "u" (unsigned) take an integer argument, the precision being the least
//   number of digits. Widths pad with spaces. A directive cut short by the end
//   of the format string is dropped without output.
// Errors raise EConvertError quoting the directive from its "%" through its
// letter (at most 31 bytes, never ending inside a multi-byte UTF-8 character),
// in the locale's language (platform_text); in Japanese:
//   missing argument (the counter is past the last argument, whatever the
//   letter):           "書式文字列 '%s' の引数が見つかりません"
//   invalid directive (the letter does not fit the argument):
//                      "書式文字列 '%s' は正しくないか引数の型と一致しません"
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

// One argument of the formatter: an 8-bit string or an integer, of 32 bits
// or (wide()) of 64: a file's size or time does not fit in 32.
class FormatArg {
public:
    static FormatArg wide(std::int64_t value) noexcept {
        FormatArg arg(0);
        arg.wide_ = true;
        arg.wide_value_ = value;
        return arg;
    }

    FormatArg(std::string_view text) : is_string_(true), text_(text) {}   // NOLINT(google-explicit-constructor)
    FormatArg(const char* text) : is_string_(true), text_(text) {}        // NOLINT(google-explicit-constructor)
    FormatArg(std::uint32_t value) : is_string_(false), value_(value) {}  // NOLINT(google-explicit-constructor)
    FormatArg(int value) : is_string_(false), value_(static_cast<std::uint32_t>(value)) {}  // NOLINT

    bool is_string() const noexcept { return is_string_; }
    std::string_view text() const noexcept { return text_; }
    std::uint32_t value() const noexcept { return value_; }
    bool is_wide() const noexcept { return wide_; }
    std::int64_t wide_value() const noexcept { return wide_value_; }
    // As the number of a "*": a wide value saturates at 32 bits (a negative
    // one counts as the largest, as -1 does in 32).
    std::uint32_t number() const noexcept {
        if (!wide_) return value_;
        return static_cast<std::uint64_t>(wide_value_) > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                     : static_cast<std::uint32_t>(wide_value_);
    }

private:
    bool is_string_;
    bool wide_ = false;
    std::string_view text_{};
    std::uint32_t value_ = 0;
    std::int64_t wide_value_ = 0;
};

// Formats `format` with `args`; throws EConvertError for a directive that
// does not fit.
std::string format(std::string_view format, std::initializer_list<FormatArg> args);

// The same with the arguments in a span.
std::string format(std::string_view format, std::span<const FormatArg> args);

// A format string prepared once for the walk's two string arguments
// (directory, name), and optionally more of given kinds after them (the
// lister's fields). Preparing never fails: a format string that does not fit
// raises its EConvertError from every call of format_into, so the error
// appears at the first line made and never before.
class LineFormat {
public:
    // The kinds of the arguments after the name: true a string, false an
    // integer (wide).
    explicit LineFormat(std::string format, std::vector<bool> more_are_strings = {});

    // Replaces `out` with the line for `args`: the directory, the name and
    // one argument of each kind given to the constructor, in order.
    void format_into(std::string& out, std::span<const FormatArg> args) const;

    // Replaces `out` with the line for (directory, name). Storage is taken
    // once, for the line's exact size, unless `out` already has room.
    void format_into(std::string& out, std::string_view directory, std::string_view name) const;

    // Appends the line for (directory, name) to `out`, which keeps what it
    // held: for a caller that gathers lines in one buffer of its own.
    // Throws EConvertError, before appending anything, for a format string
    // that does not fit.
    void append_line(std::string& out, std::string_view directory, std::string_view name) const;

    // The size in bytes of the line for (directory, name); 0 for a format
    // string that does not fit.
    std::size_t line_size(std::string_view directory, std::string_view name) const noexcept {
        if (plain_) return literal_bytes_ + directory_uses_ * directory.size() + name_uses_ * name.size();
        return sized_line_size(directory, name);
    }

    // Writes the line for (directory, name) to `out`, which has room for
    // line_size() bytes, and returns the end of what it wrote: for a caller
    // with a buffer of its own, at a copy per piece and nothing more. Only
    // for a format string that fits.
    char* write_line(char* out, std::string_view directory, std::string_view name) const noexcept;

    const std::string& text() const noexcept { return format_; }
    // False for a format string that does not fit: its lines throw.
    bool fits() const noexcept { return error_message_.empty(); }

private:
    // The format string parsed into runs of literal bytes and string
    // directives; made once, applied per line without parsing again.
    struct Piece {
        enum class Kind { Literal, Argument } kind = Kind::Literal;
        std::size_t literal_begin = 0, literal_size = 0;  // into format_
        std::size_t argument = 0;                         // 0 directory, 1 name, then the others
        bool integer = false;                             // an integer's letter
        bool is_signed = false, hex = false;
        std::size_t width = 0;
        bool left = false;
        bool has_precision = false;
        std::size_t precision = 0;
    };

    std::string format_;
    std::vector<Piece> pieces_;
    std::string error_message_;  // the EConvertError's message; empty when the format fits
    // A "*" may take an integer argument, whose value differs per line: such
    // a format is parsed again for each line.
    bool parse_per_line_ = false;
    // A format whose directives are all "%s" of the directory or the name,
    // without width or precision (the default's kind): its lines' sizes are
    // a sum made once and two products.
    bool plain_ = false;
    std::size_t literal_bytes_ = 0;
    std::size_t directory_uses_ = 0, name_uses_ = 0;

    std::size_t sized_line_size(std::string_view directory, std::string_view name) const noexcept;
};

}  // namespace tavrik
