// CSV fields and JSON strings of names that are bytes: the forms that
// strict readers take (RFC 4180; JSON with Python's surrogateescape).
#include "listing/record_encoding.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RecordEncoding, CsvQuotesOnlyWhatNeedsIt) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain name", "plain name"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"\xff\xfe", "\xff\xfe"},  // not UTF-8: as it is
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        tavrik::append_csv_field(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Valid UTF-8 stays; each byte of what is not is \udcXX on its own.
TEST(RecordEncoding, JsonEscapesControlsAndInvalidBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
        {"\xff", R"("\udcff")"},
        {"\xc0\x80", R"("\udcc0\udc80")"},                      // an overlong NUL
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate's own encoding
        {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
        {"\xe6\x97", R"("\udce6\udc97")"},                      // cut short
        {"\x80x", R"("\udc80x")"},                              // a stray continuation byte
    };
    for (const auto& c : cases) {
        std::string out;
        tavrik::append_json_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

}  // namespace
