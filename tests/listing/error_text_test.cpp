// The search path's normalisation and the error box's texts.
#include <gtest/gtest.h>

#include "listing/error_text.h"
#include "listing/listing_commands.h"

namespace tavrik {
namespace {

// Exactly one "/" goes, so "/tmp//" keeps its first and the root "/" becomes empty; a backslash is
// not a separator.
TEST(StripSep, CutsOneTrailingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/", "/tmp"}, {"/tmp//", "/tmp/"}, {"/tmp", "/tmp"}, {"/", ""},         {"", ""},
        {"tmp/", "tmp"},   {" /", " "},         {"\\", "\\"},     {"日本/", "日本"},
    };
    // Quoted so that an empty or blank-ended input shows in a failure.
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_sep(in), out) << '"' << in << '"';
}

// A period is added when the last byte is above "." (0x2E). The byte must compare as unsigned: "す"
// ends in 0x99, negative as a signed char.
TEST(ErrorBoxText, PeriodRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"不正なﾌｧｲﾙ名です", "不正なﾌｧｲﾙ名です."},
        {"I/O ｴﾗｰ (112)", "I/O ｴﾗｰ (112)"},
        {"abc", "abc."},
        {"abc9", "abc9."},
        {"why?", "why?."},
        {"done.", "done."},
        {"wow!", "wow!"},
        {"a,", "a,"},
        {"a-", "a-"},
        {"a ", "a "},
        {"/", "/."},  // 0x2F is just above "."
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(error_box_text(in), out) << '"' << in << '"';
}

TEST(ApplicationTitle, FromTheProgramFile) {
    EXPECT_EQ(application_title("/usr/bin/tavrik"), "tavrik");
    EXPECT_EQ(application_title("tavrik"), "tavrik");
    // Cut at the first dot of the base name, with letters after the first lowercased.
    EXPECT_EQ(application_title("/opt/x/TaVRIK.bin.old"), "Tavrik");
    EXPECT_EQ(application_title("./build/tavrik-list"), "tavrik-list");
}

}  // namespace
}  // namespace tavrik
