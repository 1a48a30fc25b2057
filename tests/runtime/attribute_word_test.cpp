// The attribute word of directory entries and open files, and the
// user.DOSATTRIB values it takes hidden and system from.
#include "runtime/attribute_word.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/directory_stream.h"
#include "runtime/dos_attrib.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::TempTree;
using Build = void (*)(TempTree&);

// The type that the directory itself reports for `name`.
EntryType type_in_directory(const std::string& directory, std::string_view name) {
    DirectoryStream stream;
    EXPECT_EQ(stream.open(directory), 0);
    DirectoryEntry entry;
    while (stream.next(entry)) {
        if (entry.name == name) return entry.type;
    }
    ADD_FAILURE() << "no entry " << name;
    return DT_UNKNOWN;
}

void require_user_xattrs() {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs on the temporary file system";
}

// --- parse_dos_attrib --------------------------------------------------------

struct DosValueCase {
    std::string_view value;
    std::uint32_t bits;
};

class DosValue : public ::testing::TestWithParam<DosValueCase> {};

TEST_P(DosValue, KeepsOnlyHiddenAndSystem) {
    EXPECT_EQ(parse_dos_attrib(GetParam().value), GetParam().bits) << "value \"" << GetParam().value << '"';
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(HexText, DosValue,
                         ::testing::Values(DosValueCase{"0x2", 0x02}, DosValueCase{"0x4", 0x04},
                                           DosValueCase{"0x26", 0x06}, DosValueCase{"0x20", 0},
                                           DosValueCase{"0X6", 0x06}, DosValueCase{"0x22\0junk"sv, 0x02},
                                           DosValueCase{"0x2z", 0x02}, DosValueCase{"0x1234567896", 0x06},
                                           DosValueCase{"0x", 0}));

INSTANTIATE_TEST_SUITE_P(OtherForms, DosValue,
                         ::testing::Values(DosValueCase{std::string_view(), 0}, DosValueCase{"0", 0},
                                           DosValueCase{"\0" "0x2"sv, 0}, DosValueCase{"2", 0},
                                           DosValueCase{"x2", 0}, DosValueCase{"06", 0},
                                           DosValueCase{" 0x2", 0}, DosValueCase{"0xg2", 0},
                                           DosValueCase{"\x02\x00\x00\x00"sv, 0}));

// --- fixtures: each makes the entry "e" (or ".e") in a fresh tree -----------

void file_0644(TempTree& t) { t.file("e"); t.chmod("e", 0644); }
void file_0444(TempTree& t) { t.file("e"); t.chmod("e", 0444); }
void file_0442(TempTree& t) { t.file("e"); t.chmod("e", 0442); }
void directory(TempTree& t) { t.dir("e"); }
void directory_0555(TempTree& t) { t.dir("e"); t.chmod("e", 0555); }
void link_to_directory(TempTree& t) { t.dir("d"); t.link("e", "d"); }
void link_to_file_0444(TempTree& t) { t.file("f"); t.chmod("f", 0444); t.link("e", "f"); }
void dangling_link(TempTree& t) { t.link("e", "missing"); }
void fifo(TempTree& t) { ASSERT_EQ(::mkfifo(t.path("e").c_str(), 0644), 0); }
void dot_file(TempTree& t) { t.file(".e"); }
void dot_directory(TempTree& t) { t.dir(".e"); }
void dos_file(TempTree& t, std::string_view value) { t.file("e"); ASSERT_TRUE(t.set_dos_attrib("e", value)); }
void dos_hidden_file(TempTree& t) { dos_file(t, "0x2"); }
void dos_system_file(TempTree& t) { dos_file(t, "0x4"); }
void dos_system_file_0444(TempTree& t) { dos_file(t, "0x4"); t.chmod("e", 0444); }
void dos_hidden_system_file(TempTree& t) { dos_file(t, "0x6"); }
void dos_archive_file(TempTree& t) { dos_file(t, "0x20"); }
void dos_hidden_system_directory(TempTree& t) { t.dir("e"); ASSERT_TRUE(t.set_dos_attrib("e", "0x16")); }
void link_to_dos_hidden_file(TempTree& t) {
    t.file("f");
    ASSERT_TRUE(t.set_dos_attrib("f", "0x2"));
    t.link("e", "f");
}

template <class Case>
std::string label_of(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.label;
}

// --- attribute_word with every bit wanted -----------------------------------

struct EntryCase {
    const char* label;
    std::string_view name;
    Build build;
    bool needs_xattrs;
    std::uint32_t word;
};

const EntryCase kEntryCases[] = {
    {"File0644", "e", file_0644, false, faArchive},
    {"File0444", "e", file_0444, false, faArchive | faReadOnly},
    {"FileWritableByOthersOnly", "e", file_0442, false, faArchive},
    {"Directory", "e", directory, false, faDirectory},
    {"Directory0555", "e", directory_0555, false, faDirectory | faReadOnly},
    {"LinkToDirectory", "e", link_to_directory, false, faDirectory},
    {"LinkToReadOnlyFile", "e", link_to_file_0444, false, faArchive | faReadOnly},
    {"DanglingLink", "e", dangling_link, false, faArchive},
    {"Fifo", "e", fifo, false, faArchive},
    {"LeadingDotFile", ".e", dot_file, false, faArchive | faHidden},
    {"LeadingDotDirectory", ".e", dot_directory, false, faDirectory | faHidden},
    {"DosHidden", "e", dos_hidden_file, true, faArchive | faHidden},
    {"DosSystem", "e", dos_system_file, true, faArchive | faSysFile},
    {"DosHiddenSystemDirectory", "e", dos_hidden_system_directory, true, faDirectory | faHidden | faSysFile},
    {"DosArchiveOnly", "e", dos_archive_file, true, faArchive},
    {"DosThroughLink", "e", link_to_dos_hidden_file, true, faArchive | faHidden},
};

// Each case with the type from readdir and with DT_UNKNOWN (a file system
// that reports no types), which must come to the same word.
class EntryWord : public ::testing::TestWithParam<std::tuple<EntryCase, bool>> {};

TEST_P(EntryWord, DescribesTheEntry) {
    const auto& [c, unknown_type] = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    c.build(tree);
    const EntryType type = unknown_type ? EntryType{DT_UNKNOWN} : type_in_directory(tree.root(), c.name);
    EXPECT_EQ(attribute_word(tree.path(c.name), c.name, type, faAnyFile), c.word) << "type " << int{type};
}

std::string entry_word_label(const ::testing::TestParamInfo<std::tuple<EntryCase, bool>>& param_info) {
    return std::string(std::get<0>(param_info.param).label) +
           (std::get<1>(param_info.param) ? "_UnknownType" : "_DirectoryType");
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryWord,
                         ::testing::Combine(::testing::ValuesIn(kEntryCases), ::testing::Bool()), entry_word_label);

// --- the lazy contract: bits not wanted cost nothing and read as 0 ----------

struct LazyCase {
    const char* label;
    Build build;
    bool needs_xattrs;
    std::uint32_t wanted;
    std::uint32_t word;
};

const LazyCase kLazyCases[] = {
    {"ReadOnlyFileNothingWanted", file_0444, false, 0, faArchive},
    {"ReadOnlyFileHiddenWanted", file_0444, false, faHidden, faArchive},
    {"ReadOnlyDirectoryDirectoryWanted", directory_0555, false, faDirectory, faDirectory},
    {"SystemFileNothingWanted", dos_system_file, true, 0, faArchive},
    {"SystemFileReadOnlyWanted", dos_system_file_0444, true, faReadOnly, faArchive | faReadOnly},
    {"SystemFileSystemWanted", dos_system_file, true, faSysFile, faArchive | faSysFile},
    {"HiddenFileHiddenWanted", dos_hidden_file, true, faHidden, faArchive | faHidden},
};

class LazyWord : public ::testing::TestWithParam<LazyCase> {};

TEST_P(LazyWord, ReportsOnlyWhatWasAskedOrIsFree) {
    const LazyCase& c = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    c.build(tree);
    EXPECT_EQ(attribute_word(tree.path("e"), "e", type_in_directory(tree.root(), "e"), c.wanted), c.word);
}

INSTANTIATE_TEST_SUITE_P(Wanted, LazyWord, ::testing::ValuesIn(kLazyCases), label_of<LazyCase>);

TEST(LazyWord, LeadingDotIsHiddenWhateverIsWanted) {
    TempTree tree;
    dot_file(tree);
    EXPECT_EQ(attribute_word(tree.path(".e"), ".e", DT_REG, 0), faArchive | faHidden);
}

// --- entries that cannot be looked at ----------------------------------------

struct GoneCase {
    EntryType type;
    std::uint32_t word;
};

class GoneEntry : public ::testing::TestWithParam<GoneCase> {};

// An entry removed between the directory read and the word: what the
// directory said is all there is, and nothing fails.
TEST_P(GoneEntry, KeepsWhatTheDirectorySaid) {
    TempTree tree;
    EXPECT_EQ(attribute_word(tree.path("gone"), "gone", GetParam().type, faAnyFile), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Types, GoneEntry,
                         ::testing::Values(GoneCase{DT_REG, faArchive}, GoneCase{DT_DIR, faDirectory},
                                           GoneCase{DT_LNK, faArchive}, GoneCase{DT_UNKNOWN, 0}));

// --- attribute_word_of_fd -----------------------------------------------------

struct FdCase {
    const char* label;
    std::string_view name;
    Build build;
    bool needs_xattrs;
    std::uint32_t word;
};

const FdCase kFdCases[] = {
    {"ReadOnlyFile", "e", file_0444, false, faArchive | faReadOnly},
    {"Directory", "e", directory, false, faDirectory},
    {"LeadingDotNotLookedAt", ".e", dot_file, false, faArchive},
    {"DosHiddenSystem", "e", dos_hidden_system_file, true, faArchive | faHidden | faSysFile},
};

class FdWord : public ::testing::TestWithParam<FdCase> {};

TEST_P(FdWord, DescribesTheOpenFile) {
    const FdCase& c = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    c.build(tree);
    const int fd = ::open(tree.path(c.name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(attribute_word_of_fd(fd), c.word);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Files, FdWord, ::testing::ValuesIn(kFdCases), label_of<FdCase>);

}  // namespace
}  // namespace tavrik
