#include "cli/auth_file.h"

#include <gtest/gtest.h>

#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

// smbclient's file: spaces around "=", comments, other keys, CR LF lines,
// and a domain given in the user line or a line of its own (which wins).
TEST(AuthFile, ReadsSmbclientsKeys) {
    struct Case {
        const char* text;
        const char* domain;
        const char* user;
        const char* password;
    };
    for (const Case& c :
         {Case{"username = bob\npassword = s3 cret=x\n", "", "bob", "s3 cret=x"},
          Case{"# a comment\n; another\nusername=bob\r\npassword=pw\r\nworkgroup = X\n", "", "bob", "pw"},
          Case{"username = CORP\\bob\npassword = pw\n", "CORP", "bob", "pw"},
          Case{"username = CORP/bob\ndomain = OTHER\n", "OTHER", "bob", ""}, Case{"password = only", "", "", "only"}}) {
        SCOPED_TRACE(c.text);
        const SmbLogin login = parse_auth_text(c.text);
        EXPECT_EQ(login.kind, SmbLogin::Kind::kUser);
        EXPECT_EQ(login.domain, c.domain);
        EXPECT_EQ(login.user, c.user);
        EXPECT_EQ(login.password, c.password);
    }
}

TEST(AuthFile, MissingFileGivesItsError) {
    int error = 0;
    EXPECT_FALSE(read_auth_file("/nonexistent/auth", error).has_value());
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace tavrik::cli
