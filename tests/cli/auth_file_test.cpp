#include "cli/auth_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "smb/smb_user.h"
#include "support/temp_tree.h"

namespace tavrik::cli {
namespace {

using testing::TempTree;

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

// Only a regular file of at most 64 KiB, reached without a link at its last
// step, is read; anything else is refused at once, a FIFO without a writer
// too (it would hold the open for ever), and a device is never read.
TEST(AuthFile, ReadsOnlyASmallRegularFile) {
    TempTree tree;
    const std::string text = "username = bob\npassword = pw\n";
    tree.file("kept", text);
    tree.chmod("kept", 0600);
    tree.file("shared", text);
    tree.chmod("shared", 0644);
    tree.file("largest", text + std::string(kMaxAuthFileBytes - text.size(), '#'));
    tree.file("too-large", std::string(kMaxAuthFileBytes + 1, '#'));
    tree.link("link", tree.path("kept"));
    tree.dir("folder");
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* failure;  // "" for a file that is read
        bool readable_by_others;
    };
    for (const Case& c :
         {Case{tree.path("kept"), "", false}, Case{tree.path("shared"), "", true}, Case{tree.path("largest"), "", true},
          Case{tree.path("too-large"), "larger than 64 KiB, too large for an authentication file", true},
          Case{tree.path("link"), "a symbolic link, which is not followed", false},
          Case{tree.path("folder"), "not a regular file", false}, Case{tree.path("fifo"), "not a regular file", false},
          Case{"/dev/zero", "not a regular file", false}, Case{tree.path("missing"), "ﾌｧｲﾙが見つかりません", false}}) {
        SCOPED_TRACE(c.path);
        const AuthFileRead read = read_auth_file(c.path);
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.login.has_value(), *c.failure == '\0');
        if (read.login) {
            EXPECT_EQ(read.login->user, "bob");
            EXPECT_EQ(read.login->password, "pw");
            EXPECT_EQ(read.readable_by_others, c.readable_by_others);
        }
    }
}

}  // namespace
}  // namespace tavrik::cli
