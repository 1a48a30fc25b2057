// The helpers' messages as the walk reads them: what decodes is checked, a
// helper that breaks the framing is given up on, a bad name or an endless
// listing fails its folder.
#include "smb/smb_wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tavrik::smb_wire {
namespace {

using Answer = AnswerReader::Answer;

std::string entry_frame(std::string_view name, bool directory = false) {
    std::string out;
    EntryMessage message;
    message.word = 0x20;
    message.directory = directory;
    message.name = name;
    put_entry(out, message);
    return out;
}

std::string end_frame(std::uint64_t serial, std::uint64_t id = 7, int open_error = 0, int read_error = 0) {
    std::string out;
    put_end(out, {serial, id, open_error, read_error, 1234});
    return out;
}

// A frame of `kind` with `body` as it stands.
std::string raw_frame(std::uint8_t kind, std::string_view body) {
    std::string out(4, '\0');
    const auto length = static_cast<std::uint32_t>(body.size() + 1);
    std::memcpy(out.data(), &length, sizeof length);
    out.push_back(static_cast<char>(kind));
    out.append(body);
    return out;
}

// Everything the reader gives for `bytes`, up to its first kBroken.
std::vector<Answer> read_all(AnswerReader& reader, std::string_view bytes) {
    reader.append(bytes);
    std::vector<Answer> answers;
    while (const std::optional<Answer> answer = reader.next()) {
        answers.push_back(*answer);
        if (answer->kind == Answer::Kind::kBroken) break;
    }
    return answers;
}

TEST(SmbWire, RequestsAndAnswersComeBackAsSent) {
    std::string bytes;
    put_list(bytes, {42, "a/b"});
    std::size_t offset = 0;
    const std::optional<Message> list = next_message(bytes, offset);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->kind, Kind::kList);
    const std::optional<ListMessage> request = read_list(list->body);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->serial, 42u);
    EXPECT_EQ(request->path, "a/b");

    AnswerReader reader;
    reader.expect(42);
    reader.expect(43);
    const std::string stream =
        entry_frame("x.txt") + entry_frame("sub", true) + end_frame(42, 9, 0, EIO) + end_frame(43, 0, EACCES);
    // Byte by byte: nothing is given before its frame is whole.
    std::vector<Answer> answers;
    for (const char byte : stream) {
        reader.append(std::string_view(&byte, 1));
        while (const std::optional<Answer> answer = reader.next()) answers.push_back(*answer);
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].kind, Answer::Kind::kEntry);
    EXPECT_FALSE(answers[0].entry.directory);
    EXPECT_EQ(answers[0].entry.word, 0x20u);
    EXPECT_EQ(answers[1].kind, Answer::Kind::kEntry);
    EXPECT_TRUE(answers[1].entry.directory);
    EXPECT_EQ(answers[2].kind, Answer::Kind::kEnd);
    EXPECT_EQ(answers[2].end.id, 9u);
    EXPECT_EQ(answers[2].end.read_error, EIO);
    EXPECT_EQ(answers[2].end.took_us, 1234u);
    EXPECT_EQ(answers[3].end.serial, 43u);
    EXPECT_EQ(answers[3].end.open_error, EACCES);
}

// The login as the helper reads it, each flag apart from the others; a
// flag byte that is neither 0 nor 1 is no login.
TEST(SmbWire, LoginComesBackAsSent) {
    for (const bool early : {false, true}) {
        LoginMessage sent;
        sent.port = 4450;
        sent.dot_names = !early;
        sent.connect_early = early;
        sent.login.kind = SmbLogin::Kind::kUser;
        sent.login.domain = "WG";
        sent.login.user = "ann";
        sent.login.password = "pw";
        sent.host = "files";
        sent.share = "docs";
        std::string bytes;
        put_login(bytes, sent);
        std::size_t offset = 0;
        const std::optional<Message> frame = next_message(bytes, offset);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->kind, Kind::kLogin);
        const std::optional<LoginMessage> read = read_login(frame->body);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->port, 4450);
        EXPECT_EQ(read->dot_names, !early);
        EXPECT_EQ(read->connect_early, early);
        EXPECT_EQ(read->login.kind, SmbLogin::Kind::kUser);
        EXPECT_EQ(read->login.user, "ann");
        EXPECT_EQ(read->login.password, "pw");
        EXPECT_EQ(read->host, "files");
        EXPECT_EQ(read->share, "docs");

        // The early flag's byte follows the port (2) and dot_names (1).
        std::string body(frame->body);
        body[3] = 2;
        EXPECT_FALSE(read_login(body));
    }
}

// An early login's time comes before every other answer of its helper,
// once; anywhere else it is a broken stream.
TEST(SmbWire, ReadyComesFirstAndOnce) {
    std::string ready;
    put_ready(ready, {290'000});
    using K = Answer::Kind;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<K> kinds;
    };
    const Case cases[] = {
        {"ready, then the listing", ready + entry_frame("a") + end_frame(1), {K::kReady, K::kEntry, K::kEnd}},
        {"ready twice", ready + ready, {K::kReady, K::kBroken}},
        {"ready after an entry", entry_frame("a") + ready, {K::kEntry, K::kBroken}},
        {"ready after an end", end_frame(1) + ready, {K::kEnd, K::kBroken}},
        {"ready with a field too many",
         raw_frame(static_cast<std::uint8_t>(Kind::kReady), std::string(8, '\1')),
         {K::kBroken}},
    };
    for (const Case& c : cases) {
        AnswerReader reader;
        reader.expect(1);
        const std::vector<Answer> answers = read_all(reader, c.bytes);
        std::vector<K> kinds;
        for (const Answer& answer : answers) kinds.push_back(answer.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
        if (!answers.empty() && answers[0].kind == K::kReady) {
            EXPECT_EQ(answers[0].ready.took_us, 290'000u) << c.what;
        }
    }
}

TEST(SmbWire, FatalCarriesTheLibrarysWords) {
    AnswerReader reader;
    std::string bytes;
    put_fatal(bytes, {Fatal::kNoContext, "no memory for the context"});
    const std::vector<Answer> answers = read_all(reader, bytes);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind, Answer::Kind::kFatal);
    EXPECT_EQ(answers[0].fatal.what, Fatal::kNoContext);
    EXPECT_EQ(answers[0].fatal.detail, "no memory for the context");
    EXPECT_EQ(answers[1].kind, Answer::Kind::kBroken);  // nothing follows
}

// Frames a helper never sends, or sends only out of turn: the helper is
// given up on at once (its folders go to another).
TEST(SmbWire, BrokenFramingEndsTheHelper) {
    std::string oversized(4, '\0');
    const std::uint32_t too_long = kMaxFrame + 1;
    std::memcpy(oversized.data(), &too_long, sizeof too_long);
    oversized.append(64, 'x');
    const std::string whole_entry = entry_frame("name");
    struct Case {
        const char* what;
        bool expects_a_folder;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated entry", true, raw_frame(static_cast<std::uint8_t>(Kind::kEntry), std::string("\x20\0\0", 3))},
        {"entry with a longer name than its frame", true,
         raw_frame(static_cast<std::uint8_t>(Kind::kEntry), whole_entry.substr(5, whole_entry.size() - 7))},
        {"entry with bytes after its name", true,
         raw_frame(static_cast<std::uint8_t>(Kind::kEntry), whole_entry.substr(5) + "z")},
        {"directory flag neither 0 nor 1", true,
         raw_frame(static_cast<std::uint8_t>(Kind::kEntry), std::string("\x20\0\0\0\x02\0\0\0\0", 9))},
        {"truncated end", true, raw_frame(static_cast<std::uint8_t>(Kind::kEnd), std::string("\x01\0\0\0", 4))},
        {"oversized frame", true, oversized},
        {"empty frame", true, std::string(8, '\0')},
        {"unknown kind", true, raw_frame(200, "abc")},
        {"a request, from a helper", true, raw_frame(static_cast<std::uint8_t>(Kind::kList), "")},
        {"entry before any request", false, whole_entry},
        {"end of a folder not asked for", true, end_frame(99)},
        {"end before the folder asked first", true, end_frame(2)},
        {"fatal of no known kind", true, raw_frame(static_cast<std::uint8_t>(Kind::kFatal), std::string(5, '\0'))},
    };
    for (const Case& c : cases) {
        AnswerReader reader;
        if (c.expects_a_folder) {
            reader.expect(1);
            reader.expect(2);
        }
        const std::vector<Answer> answers = read_all(reader, c.bytes + end_frame(1));
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0].kind, Answer::Kind::kBroken) << c.what;
        EXPECT_EQ(reader.next()->kind, Answer::Kind::kBroken) << c.what;
    }
}

// A name no folder can hold fails its folder as the server's error; the
// helper is fine, and its next folder is read.
TEST(SmbWire, NameNoFolderHoldsFailsItsFolder) {
    const std::string_view bad_names[] = {"",     ".",        "..",   "a/b", std::string_view("a\0b", 3),
                                          "a\rb", "line\r\n", "a\nb", "/"};
    for (const std::string_view bad : bad_names) {
        AnswerReader reader;
        reader.expect(1);
        reader.expect(2);
        const std::vector<Answer> answers =
            read_all(reader, entry_frame("good") + entry_frame(bad) + entry_frame("after") + end_frame(1) +
                                 entry_frame("next") + end_frame(2));
        ASSERT_EQ(answers.size(), 4u) << testing::PrintToString(std::string(bad));
        EXPECT_EQ(answers[0].entry.name, "good");
        EXPECT_EQ(answers[1].kind, Answer::Kind::kEnd);
        EXPECT_EQ(answers[1].end.open_error, EBADMSG);
        EXPECT_EQ(answers[2].entry.name, "next");
        EXPECT_EQ(answers[3].end.serial, 2u);
        EXPECT_EQ(answers[3].end.open_error, 0);
    }
    EXPECT_TRUE(is_entry_name(".hidden"));
    EXPECT_TRUE(is_entry_name("..."));
    EXPECT_TRUE(is_entry_name("\xe6\x97\xa5\xff"));  // any other bytes are the server's
}

// A listing that never ends: past the bound the folder fails, and the
// helper is read no more, so memory stays bounded.
TEST(SmbWire, EndlessListingFailsItsFolderAtTheBound) {
    constexpr std::size_t kBound = 3;
    AnswerReader reader(kBound);
    reader.expect(5);
    reader.expect(6);
    std::string endless;
    for (int i = 0; i < 100; ++i) endless += entry_frame("e" + std::to_string(i));
    const std::vector<Answer> answers = read_all(reader, endless);
    ASSERT_EQ(answers.size(), kBound + 2);
    for (std::size_t i = 0; i < kBound; ++i) EXPECT_EQ(answers[i].kind, Answer::Kind::kEntry);
    EXPECT_EQ(answers[kBound].kind, Answer::Kind::kEnd);
    EXPECT_EQ(answers[kBound].end.serial, 5u);
    EXPECT_EQ(answers[kBound].end.open_error, EOVERFLOW);
    EXPECT_EQ(answers[kBound + 1].kind, Answer::Kind::kBroken);
    // The rest of the stream is no longer read.
    reader.append(endless);
    EXPECT_EQ(reader.next()->kind, Answer::Kind::kBroken);
}

}  // namespace
}  // namespace tavrik::smb_wire
