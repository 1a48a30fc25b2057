// The string formatter: lines from the two walk arguments, errors and their
// excerpts, integers for the mask labels, and the prepared LineFormat.
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "runtime/exceptions.h"
#include "support/test_locale.h"

namespace tavrik {
namespace {

const std::string kMissing = "missing";
const std::string kInvalid = "invalid";

// The message in Japanese (the tests' locale) or in English (C.UTF-8).
std::string message_for(const std::string& kind, const std::string& excerpt, bool english = false) {
    if (english) {
        if (kind == kMissing) return "Format string '" + excerpt + "' has no matching argument";
        return "Format string '" + excerpt + "' is invalid or does not match the argument type";
    }
    if (kind == kMissing) return "書式文字列 '" + excerpt + "' の引数が見つかりません";
    return "書式文字列 '" + excerpt + "' は正しくないか引数の型と一致しません";
}

// The message of the EConvertError that `action` raises, or "" when it
// raises none.
template <typename Action>
std::string convert_error_of(Action&& action) {
    try {
        action();
    } catch (const EConvertError& error) {
        return error.message();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Lines from (directory, name): format() and LineFormat must give the same.

struct LineCase {
    std::string format;
    std::string line;
    std::string directory = "/tmp";
    std::string name = "a.txt";
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, FormatAndLineFormatGiveTheLine) {
    const LineCase& c = GetParam();
    EXPECT_EQ(format(c.format, {std::string_view(c.directory), std::string_view(c.name)}), c.line);

    const LineFormat prepared(c.format);
    std::string out = "left over from an earlier line";
    prepared.format_into(out, c.directory, c.name);
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(prepared.line_size(c.directory, c.name), c.line.size());
}

INSTANTIATE_TEST_SUITE_P(Examples, LineTest,
                         ::testing::Values(LineCase{"%s/%s", "/tmp/a.txt"}, LineCase{"%1:s", "a.txt"},
                                           LineCase{"%s", "/tmp"}, LineCase{"%1:s in %0:s", "a.txt in /tmp"},
                                           LineCase{"[%-8s]", "[/tmp    ]"}, LineCase{"%1:8s;", "   a.txt;"},
                                           LineCase{"%.2s%%", "/t%"}, LineCase{"%*s", "a.txt"}));

INSTANTIATE_TEST_SUITE_P(
    Directives, LineTest,
    ::testing::Values(LineCase{"%:s", "/tmp"},              // no digits before ":" are index 0
                      LineCase{"%1:0:s|%s", "/tmp|a.txt"},  // the last of several indexes counts
                      LineCase{"%-1:8s|", "   a.txt|"},     // "-" before an index is forgotten
                      LineCase{"%1:-8s|", "a.txt   |"}, LineCase{"%05s", " /tmp"},  // a leading 0 is just a digit
                      LineCase{"[%.s][%.0s]", "[][]"},                              // "." alone is precision 0
                      LineCase{"%5.2s|%-6.3s|", "   /t|a.t   |"}, LineCase{"%.10s", "/tmp"},
                      LineCase{"%3s", "/tmp"},   // width never cuts
                      LineCase{"%*:s", "/tmp"},  // "*" index: the directory counts as 0
                      LineCase{"%*.1s", "a"},    // "*" width uses up the directory
                      LineCase{"%s%s%0:s%S", "/tmpa.txt/tmpa.txt"}, LineCase{"%%s 100%%", "%s 100%"}, LineCase{"", ""},
                      LineCase{"no directive", "no directive"}, LineCase{"ファイル: %1:s", "ファイル: a.txt"},
                      LineCase{"%5000s", std::string(4996, ' ') + "/tmp"},
                      // Bytes, not characters: a precision may cut inside a character, and
                      // names that are not UTF-8 pass unchanged.
                      LineCase{"%1:.1s|%1:4s", "\xE3| あ", "/tmp", "あ"},
                      LineCase{"%s/%s", "/\xFF\xFE/-\n", "/\xFF\xFE", "-\n"}));

// A directive cut short by the end of the format string is dropped, even
// when it names an argument that is not there.
INSTANTIATE_TEST_SUITE_P(Unfinished, LineTest,
                         ::testing::Values(LineCase{"%", ""}, LineCase{"%s/%s%", "/tmp/a.txt"},
                                           LineCase{"%s%-", "/tmp"}, LineCase{"%s%12", "/tmp"},
                                           LineCase{"%s%1:", "/tmp"}, LineCase{"%s%.", "/tmp"},
                                           LineCase{"%s%5.", "/tmp"}, LineCase{"%s%*", "/tmp"},
                                           LineCase{"%s%1:-3.*", "/tmp"}, LineCase{"%s%9:", "/tmp"}));

// ---------------------------------------------------------------------------
// Errors with the walk's two arguments: message and excerpt.

struct ErrorCase {
    std::string format;
    std::string kind;
    std::string excerpt;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class LineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// In both languages: the excerpt is the same bytes.
TEST_P(LineErrorTest, RaisedByFormatAndByEveryLine) {
    const ErrorCase& c = GetParam();
    for (const bool english : {false, true}) {
        std::optional<testing::ScopedLocale> switched;
        if (english) switched.emplace(testing::kEnglishLocale);
        const std::string expected = message_for(c.kind, c.excerpt, english);
        EXPECT_EQ(convert_error_of([&] { format(c.format, {"/tmp", "a.txt"}); }), expected);

        std::optional<LineFormat> prepared;
        ASSERT_NO_THROW(prepared.emplace(c.format));
        std::string out;
        EXPECT_EQ(convert_error_of([&] { prepared->format_into(out, "/tmp", "a.txt"); }), expected);
        EXPECT_EQ(convert_error_of([&] { prepared->format_into(out, "/other", "b.txt"); }), expected);
    }
}

const std::string k40Digits(40, '7');

INSTANTIATE_TEST_SUITE_P(
    Errors, LineErrorTest,
    ::testing::Values(
        ErrorCase{"%s/%s/%2:s", kMissing, "%2:s"}, ErrorCase{"%d", kInvalid, "%d"}, ErrorCase{"%x", kInvalid, "%x"},
        ErrorCase{"%1:s %s", kMissing, "%s"},  // the counter goes on from the index
        ErrorCase{"% s", kInvalid, "% "}, ErrorCase{"ok %s %q", kInvalid, "%q"},
        ErrorCase{"%3:x", kMissing, "%3:x"},    // the argument is looked at first
        ErrorCase{"%*.*s", kMissing, "%*.*s"},  // both stars use up an argument
        ErrorCase{"%1:*s", kMissing, "%1:*s"}, ErrorCase{"%--5s", kInvalid, "%--"}, ErrorCase{"%5-s", kInvalid, "%5-"},
        ErrorCase{"%" + k40Digits + ":s", kMissing, ("%" + k40Digits).substr(0, 31)},
        ErrorCase{"%1:" + k40Digits + "d", kInvalid, ("%1:" + k40Digits).substr(0, 31)},
        // Nothing is padded before the bad directive is found (8 GiB here).
        ErrorCase{"%4294967295s%4294967295s%d", kMissing, "%d"},
        // A multi-byte character after "%": its lead byte is read as the letter,
        // and the excerpt does not keep half a character.
        ErrorCase{"%あ", kInvalid, "%"}, ErrorCase{"%é", kInvalid, "%"}, ErrorCase{"%\xF0\x9F\x98\x80", kInvalid, "%"},
        ErrorCase{"%" + std::string(29, '1') + "あ", kInvalid, "%" + std::string(29, '1')},
        ErrorCase{"%" + std::string(30, '1') + "あ", kInvalid, "%" + std::string(30, '1')}));

// ---------------------------------------------------------------------------
// Integer arguments, as the mask labels and other callers use them.

struct IntegerCase {
    std::string format;
    FormatArg arg;
    std::string text;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class IntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTest, Formats) {
    const IntegerCase& c = GetParam();
    EXPECT_EQ(format(c.format, {c.arg}), c.text);
}

INSTANTIATE_TEST_SUITE_P(MaskLabels, IntegerTest,
                         ::testing::Values(IntegerCase{"OR:%x", 0x0U, "OR:0"}, IntegerCase{"OR:%x", 0x3FU, "OR:3F"},
                                           IntegerCase{"OR:%x", 0x2AU, "OR:2A"}, IntegerCase{"EX:%x", 0xCU, "EX:C"},
                                           IntegerCase{"%X", 0xFFFFFFFFU, "FFFFFFFF"},
                                           IntegerCase{"%x", 0x10000000U, "10000000"}));

INSTANTIATE_TEST_SUITE_P(Numbers, IntegerTest,
                         ::testing::Values(IntegerCase{"%d", -5, "-5"},
                                           IntegerCase{"%D", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
                                           IntegerCase{"%u", -1, "4294967295"}, IntegerCase{"%U", 0U, "0"},
                                           IntegerCase{"[%5d]", 42, "[   42]"}, IntegerCase{"[%-5d]", 42, "[42   ]"},
                                           IntegerCase{"%.4x", 0x2AU, "002A"}, IntegerCase{"[%6.3d]", -7, "[  -007]"},
                                           IntegerCase{"%.1d", 1234, "1234"}));

TEST(FormatTest, StarTakesAnIntegerArgumentsValue) {
    EXPECT_EQ(format("[%*s]", {4, "ab"}), "[  ab]");
    EXPECT_EQ(format("[%-*.*s]", {4, 1, "ab"}), "[a   ]");
    EXPECT_EQ(format("%*:s", {2, "x", "y"}), "y");
}

TEST(FormatTest, ErrorsWithOtherArguments) {
    EXPECT_EQ(convert_error_of([] { format("%s", {5}); }), message_for(kInvalid, "%s"));
    EXPECT_EQ(convert_error_of([] { format("%d", {}); }), message_for(kMissing, "%d"));
    EXPECT_EQ(convert_error_of([] { format("%*d", {3}); }), message_for(kMissing, "%*d"));
    EXPECT_EQ(convert_error_of([] { format("%x%x", {1}); }), message_for(kMissing, "%x"));
    // Widths from the arguments, 4 GiB each, are not applied before the fault.
    EXPECT_EQ(convert_error_of([] { format("%*s%*s%x", {-1, "a", -1, "b"}); }), message_for(kMissing, "%x"));
}

// ---------------------------------------------------------------------------
// LineFormat as the walk uses it: one object, many lines into one buffer.

TEST(LineFormatTest, EachLineReplacesTheLastInTheSameBuffer) {
    const LineFormat prepared("%s/%s");
    std::string out;
    out.reserve(64);
    const char* buffer = out.data();
    prepared.format_into(out, "/tmp/deeper", "long-name.txt");
    EXPECT_EQ(out, "/tmp/deeper/long-name.txt");
    prepared.format_into(out, "/t", "b");
    EXPECT_EQ(out, "/t/b");
    // The buffer is reused, not replaced (a fresh one would be much smaller).
    EXPECT_EQ(out.data(), buffer);
    EXPECT_GE(out.capacity(), 64U);
    EXPECT_EQ(prepared.text(), "%s/%s");
}

// A wide line is given its storage once: growing it piece by piece would
// leave it up to twice its length.
TEST(LineFormatTest, WideLineTakesStorageForItsLength) {
    for (const char* wide : {"%100000s", "%s/%-100000s", "%100000.3s%s"}) {
        const LineFormat prepared(wide);
        std::string out;
        prepared.format_into(out, "/tmp", "a.txt");
        EXPECT_EQ(prepared.line_size("/tmp", "a.txt"), out.size()) << wide;
        EXPECT_LT(out.capacity(), out.size() + 64) << wide;
    }
}

}  // namespace
}  // namespace tavrik
