// System error codes: errno to the Windows numbering, and the message that
// the I/O check shows for each code.
#include "runtime/error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <string>

#include "support/test_locale.h"

namespace tavrik {
namespace {

// One row feeds both mappings, so the general code and the chdir code stand side by side: ENOENT
// expects 3 from the first and 2 from the second. Several errno values may share a code, as ENOSPC
// and EDQUOT both give 112.
struct ErrnoCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    // Given by its errno macro, since the numbers differ between systems; 0 means no error and
    // must stay 0 in both mappings.
    int err;
    int code;
    // Written out even where it equals code, so that a special case added to only one of the two
    // functions fails a row.
    int chdir_code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrnoCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.label; }

class ErrnoCodeTest : public ::testing::TestWithParam<ErrnoCase> {};

// Both checks are EXPECT, so a wrong general code doesn't hide a wrong chdir code for the same
// errno. The EXDEV row pins the result for an errno without a code of its own: 31 from both.
TEST_P(ErrnoCodeTest, MapsToWindowsCode) {
    const ErrnoCase& c = GetParam();
    EXPECT_EQ(error_code_from_errno(c.err), c.code);
    EXPECT_EQ(chdir_error_code_from_errno(c.err), c.chdir_code);
}

// Only ENOENT differs for a change of directory: a folder removed meanwhile.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrnoCodeTest,
    ::testing::Values(ErrnoCase{"none", 0, 0, 0}, ErrnoCase{"ENOENT", ENOENT, 3, 2},
                      ErrnoCase{"ENOTDIR", ENOTDIR, 3, 3}, ErrnoCase{"ELOOP", ELOOP, 3, 3},
                      ErrnoCase{"EACCES", EACCES, 5, 5}, ErrnoCase{"EROFS", EROFS, 5, 5},
                      ErrnoCase{"EISDIR", EISDIR, 5, 5}, ErrnoCase{"EMFILE", EMFILE, 4, 4},
                      ErrnoCase{"EWOULDBLOCK", EWOULDBLOCK, 32, 32}, ErrnoCase{"ENOSPC", ENOSPC, 112, 112},
                      ErrnoCase{"EDQUOT", EDQUOT, 112, 112}, ErrnoCase{"ENAMETOOLONG", ENAMETOOLONG, 206, 206},
                      ErrnoCase{"EPIPE", EPIPE, 109, 109}, ErrnoCase{"ENXIO", ENXIO, 233, 233},
                      ErrnoCase{"EIO", EIO, 1117, 1117}, ErrnoCase{"EBADF", EBADF, 6, 6},
                      ErrnoCase{"ECONNREFUSED", ECONNREFUSED, 1225, 1225},
                      ErrnoCase{"EHOSTUNREACH", EHOSTUNREACH, 1232, 1232}, ErrnoCase{"ENONET", ENONET, 53, 53},
                      ErrnoCase{"ENODEV", ENODEV, 67, 67}, ErrnoCase{"ECONNRESET", ECONNRESET, 64, 64},
                      ErrnoCase{"ENETRESET", ENETRESET, 64, 64}, ErrnoCase{"ETIMEDOUT", ETIMEDOUT, 121, 121},
                      ErrnoCase{"EBADMSG", EBADMSG, 13, 13}, ErrnoCase{"EOVERFLOW", EOVERFLOW, 13, 13},
                      ErrnoCase{"unmapped_EXDEV", EXDEV, 31, 31}),
    [](const auto& test) { return std::string(test.param.label); });

// Shared by the Japanese and the English suite; a row holds the whole text expected for one code
// under one locale.
struct MessageCase {
    const char* label;
    // Signed, because the rows also pass -5 and INT_MIN.
    int code;
    // A std::string makes EXPECT_EQ compare the text; two char pointers would be compared by
    // address.
    std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// Sets no locale itself: the Japanese texts rely on the one the test program already runs under.
TEST_P(MessageTest, CodeGivesMessage) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(in_out_error_message(c.code), c.message);
}

// Codes with a fixed text come first, then those that fall back to the number in parentheses. A
// code from the errno table may still be a numbered one: ENOSPC maps to 112 and shows "I/O ｴﾗｰ
// (112)", while 101 has the disk-full text. INT_MIN has no positive counterpart in int, so its row
// catches a conversion that negates first.
INSTANTIATE_TEST_SUITE_P(Cases, MessageTest,
                         ::testing::Values(MessageCase{"file_not_found", 2, "ﾌｧｲﾙが見つかりません"},
                                           MessageCase{"path_not_found", 3, "不正なﾌｧｲﾙ名です"},
                                           MessageCase{"too_many_open", 4, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
                                           MessageCase{"access_denied", 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
                                           MessageCase{"read_past_end", 100, "ﾌｧｲﾙの末尾以降を読み込みました"},
                                           MessageCase{"disk_full_own", 101, "ﾃﾞｨｽｸがいっぱいです"},
                                           MessageCase{"not_numeric", 106, "入力値が数値ではありません"},
                                           MessageCase{"invalid_data", 13, "ﾃﾞｰﾀが無効です"},
                                           MessageCase{"name_not_resolved", 53, "ｻｰﾊﾞｰ名が見つかりません"},
                                           MessageCase{"server_went_away", 64, "ｻｰﾊﾞｰとの接続が切れました"},
                                           MessageCase{"no_such_share", 67, "共有が見つかりません"},
                                           MessageCase{"no_answer", 121, "ｻｰﾊﾞｰが時間内に応答しませんでした"},
                                           MessageCase{"refused", 1225, "接続が拒否されました"},
                                           MessageCase{"unreachable", 1232, "ｻｰﾊﾞｰに到達できません"},
                                           MessageCase{"sharing_violation", 32, "I/O ｴﾗｰ (32)"},
                                           MessageCase{"disk_full_system", 112, "I/O ｴﾗｰ (112)"},
                                           MessageCase{"unknown_type", 105, "I/O ｴﾗｰ (105)"},
                                           MessageCase{"neighbour_of_fixed", 1, "I/O ｴﾗｰ (1)"},
                                           MessageCase{"negative", -5, "I/O ｴﾗｰ (-5)"},
                                           MessageCase{"most_negative", INT_MIN, "I/O ｴﾗｰ (-2147483648)"}),
                         [](const auto& test) { return std::string(test.param.label); });

// The same codes under an English locale: the fixed texts end in a letter
// (the error box adds its period), the numbered one in ")".
class EnglishMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EnglishMessageTest, CodeGivesMessage) {
    const MessageCase& c = GetParam();
    // Must be a named object created before the call: an unnamed temporary would be destroyed at
    // the end of its own statement. The switch must not outlast the body either, since MessageTest
    // expects Japanese in the same program.
    const testing::ScopedLocale english(testing::kEnglishLocale);
    EXPECT_EQ(in_out_error_message(c.code), c.message);
}

// Repeats each fixed-text code of the Japanese table, so a new fixed text needs a row in both. Of
// the numbered codes, 32 and INT_MIN are enough to check the English wording around the number.
INSTANTIATE_TEST_SUITE_P(Cases, EnglishMessageTest,
                         ::testing::Values(MessageCase{"file_not_found", 2, "File not found"},
                                           MessageCase{"path_not_found", 3, "Path not found"},
                                           MessageCase{"too_many_open", 4, "Too many open files"},
                                           MessageCase{"access_denied", 5, "Access denied"},
                                           MessageCase{"read_past_end", 100, "Read past the end of the file"},
                                           MessageCase{"disk_full_own", 101, "Disk full"},
                                           MessageCase{"not_numeric", 106, "Input is not a number"},
                                           MessageCase{"invalid_data", 13, "The data is invalid"},
                                           MessageCase{"name_not_resolved", 53, "Server name not found"},
                                           MessageCase{"server_went_away", 64, "Connection to the server lost"},
                                           MessageCase{"no_such_share", 67, "Share not found"},
                                           MessageCase{"no_answer", 121, "Server did not answer in time"},
                                           MessageCase{"refused", 1225, "Connection refused"},
                                           MessageCase{"unreachable", 1232, "Server not reachable"},
                                           MessageCase{"sharing_violation", 32, "I/O error (32)"},
                                           MessageCase{"most_negative", INT_MIN, "I/O error (-2147483648)"}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace tavrik
