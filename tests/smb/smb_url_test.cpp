/*
 * Checks how an SMB address splits into domain, user, host, port, share and path, and how a client
 * URL is built back from plain names. Accepted addresses are table rows, each run as its own
 * parameterized test and compared field by field, while refused ones run through one loop.
 */
#include "smb/smb_url.h"

#include <gtest/gtest.h>

namespace tavrik {
namespace {

struct UrlCase {
    const char* label;
    const char* text;
    SmbUrl url;
};

// GoogleTest finds this by argument-dependent lookup and shows the address for a parameter instead
// of its raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }

class SmbUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SmbUrlTest, Parses) {
    const UrlCase& c = GetParam();
    const std::optional<SmbUrl> url = parse_smb_url(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->domain, c.url.domain);
    EXPECT_EQ(url->user, c.url.user);
    EXPECT_EQ(url->host, c.url.host);
    EXPECT_EQ(url->port, c.url.port);
    EXPECT_EQ(url->share, c.url.share);
    EXPECT_EQ(url->path, c.url.path);
}

// Port 0 means the address gave none. The last "@" ends the user, so "bob@corp@host" is user
// "bob@corp" on "host". A "%" without two hex digits after it stays, as in "50%". The labels
// become test names, so each must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmbUrlTest,
    ::testing::Values(UrlCase{"share", "smb://host/share", {"", "", "host", 0, "share", ""}},
                      UrlCase{"trailing_slash", "smb://host/share/", {"", "", "host", 0, "share", ""}},
                      UrlCase{"path", "SMB://host/share/a/b c", {"", "", "host", 0, "share", "a/b c"}},
                      UrlCase{"port", "smb://10.0.0.1:4455/s/x", {"", "", "10.0.0.1", 4455, "s", "x"}},
                      UrlCase{"user", "smb://bob@host/s", {"", "bob", "host", 0, "s", ""}},
                      UrlCase{"domain_user", "smb://CORP;bob@host:1/s", {"CORP", "bob", "host", 1, "s", ""}},
                      UrlCase{"at_in_user", "smb://bob@corp@host/s", {"", "bob@corp", "host", 0, "s", ""}},
                      UrlCase{"escapes", "smb://host/My%20Docs/a%2Fb/50%", {"", "", "host", 0, "My Docs", "a/b/50%"}},
                      UrlCase{"empty_parts", "smb://host//s//a//", {"", "", "host", 0, "s", "a"}},
                      // The host itself: its shares are the root's folders.
                      UrlCase{"host", "smb://host", {"", "", "host", 0, "", ""}},
                      UrlCase{"host_slash", "smb://bob@host:445/", {"", "bob", "host", 445, "", ""}},
                      UrlCase{"host_slashes", "smb://host///", {"", "", "host", 0, "", ""}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(SmbUrl, RefusesWhatNamesNoHost) {
    // Ports 0 and 65536 lie just outside the accepted range at either end.
    for (const char* text : {"/srv/share", "smb://", "smb:///share", "smb://host:0/s", "smb://host:0",
                             "smb://host:65536/s", "smb://host:x/s", "smb://bob@/s"})
        EXPECT_FALSE(parse_smb_url(text).has_value()) << text;
}

// A name of the server's reaches it as it is, whatever bytes it holds.
TEST(SmbUrl, ClientUrlEscapesEveryByteOfNames) {
    EXPECT_EQ(smb_client_url("127.0.0.1", "share", ""), "smb://127.0.0.1/share");
    EXPECT_EQ(smb_client_url("127.0.0.1", "", ""), "smb://127.0.0.1/");
    // The slash stays a separator, while a literal "%" becomes "%25" so that it cannot be read
    // back as an escape.
    EXPECT_EQ(smb_client_url("h", "s", "a b/100%;x@y/\xE9~-._"), "smb://h/s/a%20b/100%25%3Bx%40y/%E9~-._");
}

}  // namespace
}  // namespace tavrik
