// The attribute word of directory entries and open files, with the DOS
// attributes that the entry's file system keeps (user.DOSATTRIB on the
// temporary file system; the other sources through their attributes there).
#include "runtime/attribute_word.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/directory_stream.h"
#include "support/dos_values.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::le_word;
using testing::samba_record;
using testing::TempTree;
using Build = void (*)(TempTree&);

// The type that the directory itself reports for `name`.
EntryType type_in_directory(const std::string& directory, std::string_view name) {
    DirectoryStream stream;
    // ASSERT macros return void and cannot be used in a function with a result, so a failed open
    // is only recorded; the stream then stays closed, next delivers nothing and the search ends in
    // the failure below.
    EXPECT_EQ(stream.open(directory), 0);
    DirectoryEntry entry;
    while (stream.next(entry)) {
        if (entry.name == name) return entry.type;
    }
    ADD_FAILURE() << "no entry " << name;
    // The failure has been recorded by now. DT_UNKNOWN is merely a valid value that lets the
    // caller run on to its own expectations.
    return DT_UNKNOWN;
}

void require_user_xattrs() {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs on the temporary file system";
}

// --- fixtures: each makes the entry "e" (or ".e") in a fresh tree -----------

void file_0644(TempTree& t) {
    t.file("e");
    t.chmod("e", 0644);
}
void file_0444(TempTree& t) {
    t.file("e");
    t.chmod("e", 0444);
}
// Owner and group may only read, and others may write. The table expects no ReadOnly for this
// mode, so a single write bit in any of the three classes is enough to make the file writable.
void file_0442(TempTree& t) {
    t.file("e");
    t.chmod("e", 0442);
}
void directory(TempTree& t) { t.dir("e"); }
void directory_0555(TempTree& t) {
    t.dir("e");
    t.chmod("e", 0555);
}
// The directory reports the link itself (DT_LNK) for "e", while the expected word is that of the
// target, so the type from the directory read cannot settle Directory here.
void link_to_directory(TempTree& t) {
    t.dir("d");
    t.link("e", "d");
}
// The mode is set on the target, so a ReadOnly bit in the word of "e" shows that the link was
// followed.
void link_to_file_0444(TempTree& t) {
    t.file("f");
    t.chmod("f", 0444);
    t.link("e", "f");
}
// The target is never created, so following the link fails and the word must fall back to that of
// a plain file.
void dangling_link(TempTree& t) { t.link("e", "missing"); }
// Neither a regular file nor a directory: the table expects Archive, the same base as for a file.
void fifo(TempTree& t) { ASSERT_EQ(::mkfifo(t.path("e").c_str(), 0644), 0); }
void dot_file(TempTree& t) { t.file(".e"); }
void dot_directory(TempTree& t) { t.dir(".e"); }
// The value is stored as given, hex text or binary record alike; the length of the string_view
// counts, so a record may hold NUL bytes.
void dos_file(TempTree& t, std::string_view value) {
    t.file("e");
    ASSERT_TRUE(t.set_dos_attrib("e", value));
}
void dos_hidden_file(TempTree& t) { dos_file(t, "0x2"); }
void dos_system_file(TempTree& t) { dos_file(t, "0x4"); }
// The order matters: writing a user attribute needs write permission on the file, so the mode
// drops to 0444 only after the attribute is set. The other way round fails for an ordinary user.
void dos_system_file_0444(TempTree& t) {
    dos_file(t, "0x4");
    t.chmod("e", 0444);
}
void dos_hidden_system_file(TempTree& t) { dos_file(t, "0x6"); }
void dos_archive_file(TempTree& t) { dos_file(t, "0x20"); }
// 0x16 is 0x10 + 0x04 + 0x02: directory, system and hidden. The directory bit adds nothing, since
// the word takes Directory from the entry's type.
void dos_hidden_system_directory(TempTree& t) {
    t.dir("e");
    ASSERT_TRUE(t.set_dos_attrib("e", "0x16"));
}
// Samba's binary record, as smbd writes it (version 5, valid-flags 0x11).
void record_file(TempTree& t, std::uint32_t word) { dos_file(t, samba_record(5, 0x11, word)); }
void record_system_file(TempTree& t) { record_file(t, 0x04); }
// 0x21 is read-only (0x01) plus archive (0x20). The fixture leaves the mode alone, so ReadOnly in
// the expected word can come from the record only.
void record_read_only_file(TempTree& t) { record_file(t, 0x21); }
// 0x80 is none of the bits that are kept, yet the record still replaces Archive, which leaves the
// word 0.
void record_normal_file(TempTree& t) { record_file(t, 0x80); }
// 0x2020 is 0x2000 + 0x20; the higher bit is dropped and Archive remains.
void record_not_indexed_file(TempTree& t) { record_file(t, 0x2020); }
// The record says archive without hidden (0x20), so Hidden in the expected word comes from the
// leading dot and shows that a record cannot clear it.
void record_hidden_dot_file(TempTree& t) {
    t.file(".e");
    ASSERT_TRUE(t.set_dos_attrib(".e", samba_record(5, 0x11, 0x20)));
}
// ReadOnly comes from the mode and System from the record, so both must reach the same word. As
// above, the attribute is written while the file is still writable.
void record_system_file_0444(TempTree& t) {
    record_file(t, 0x04);
    t.chmod("e", 0444);
}
// 0x30 is 0x10 + 0x20. A directory has no Archive of its own in the base, so here the record adds
// the bit instead of confirming it.
void record_archive_directory(TempTree& t) {
    t.dir("e");
    ASSERT_TRUE(t.set_dos_attrib("e", samba_record(5, 0x11, 0x30)));
}
// Older records carry a name and run past any small fixed buffer.
void long_record_system_file(TempTree& t) { dos_file(t, samba_record(2, 0, 0x04, "", std::string(400, 'n'))); }
// With an empty leading string the record's word lies in bytes 12 to 15, so a cut at 13 bytes
// leaves just its lowest byte, 0x06. A reader that took this byte would wrongly report hidden and
// system.
void malformed_record_file(TempTree& t) { dos_file(t, samba_record(5, 0x11, 0x06).substr(0, 13)); }
// The attribute is on the target and the link carries none, so Hidden has to be read through the
// link.
void link_to_dos_hidden_file(TempTree& t) {
    t.file("f");
    ASSERT_TRUE(t.set_dos_attrib("f", "0x2"));
    t.link("e", "f");
}

// Serves the case types that have a label field. Google Test builds test names from the result, so
// a label must be unique in its table and hold letters, digits and underscores only.
template <class Case>
std::string label_of(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.label;
}

// --- attribute_word with every bit wanted -----------------------------------

struct EntryCase {
    const char* label;
    // Must be the name that the fixture creates: it is looked up in the directory, joined to the
    // tree's path and passed as the entry's name, which decides Hidden.
    std::string_view name;
    Build build;
    bool needs_xattrs;
    // Compared for equality, so a bit too many fails the case just as a missing one does.
    std::uint32_t word;
};

// Hex text and binary records differ in their effect on Archive. Text "0x4" adds System to the
// base and gives Archive + System (DosSystem), while a record with 0x04 replaces Archive and gives
// System alone (RecordSystemReplacesArchive). Directory, a read-only mode and a leading dot
// survive in both forms.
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
    {"RecordSystemReplacesArchive", "e", record_system_file, true, faSysFile},
    {"RecordReadOnly", "e", record_read_only_file, true, faReadOnly | faArchive},
    {"RecordSystemOnReadOnlyMode", "e", record_system_file_0444, true, faSysFile | faReadOnly},
    {"RecordNormalIsNoBitAtAll", "e", record_normal_file, true, 0},
    {"RecordNotIndexedKeepsArchiveOnly", "e", record_not_indexed_file, true, faArchive},
    {"RecordDotNameStaysHidden", ".e", record_hidden_dot_file, true, faArchive | faHidden},
    {"RecordArchiveDirectory", "e", record_archive_directory, true, faDirectory | faArchive},
    {"LongRecordReadWhole", "e", long_record_system_file, true, faSysFile},
    {"MalformedRecordChangesNothing", "e", malformed_record_file, true, faArchive},
};

// Each case with the type from readdir and with DT_UNKNOWN (a file system
// that reports no types), which must come to the same word.
class EntryWord : public ::testing::TestWithParam<std::tuple<EntryCase, bool>> {};

TEST_P(EntryWord, DescribesTheEntry) {
    const auto& [c, unknown_type] = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    // The tree must be filled before the type is looked up, because type_in_directory reports a
    // failure for a name it does not find.
    c.build(tree);
    // DT_UNKNOWN tells attribute_word nothing about the entry, so it has to find out by itself
    // whether this is a file, a directory or a link to either.
    const EntryType type = unknown_type ? EntryType{DT_UNKNOWN} : type_in_directory(tree.root(), c.name);
    EXPECT_EQ(attribute_word(tree.path(c.name), c.name, type, faAnyFile, DosSource::kSamba), c.word)
        << "type " << int{type};
}

// Joins the label and the flag, as in "File0644_UnknownType"; without the suffix the two runs of a
// case would have the same name.
std::string entry_word_label(const ::testing::TestParamInfo<std::tuple<EntryCase, bool>>& param_info) {
    return std::string(std::get<0>(param_info.param).label) +
           (std::get<1>(param_info.param) ? "_UnknownType" : "_DirectoryType");
}

// Combine pairs each row with false and true, so a new row in the table is tested both ways
// without further work.
INSTANTIATE_TEST_SUITE_P(Entries, EntryWord, ::testing::Combine(::testing::ValuesIn(kEntryCases), ::testing::Bool()),
                         entry_word_label);

// --- the lazy contract: bits not wanted cost nothing and read as 0 ----------

struct LazyCase {
    const char* label;
    Build build;
    bool needs_xattrs;
    // The bits the caller asks for. The result is not masked with them: bits that come free are
    // reported as well.
    std::uint32_t wanted;
    std::uint32_t word;
};

// In the first two rows a 0444 file reads as plain Archive because ReadOnly was not asked for. In
// the record rows the same file gives Archive when nothing is wanted and System alone when Archive
// is wanted: Archive is exact only if it was asked for, and callers that ignore this get the base
// value.
const LazyCase kLazyCases[] = {
    {"ReadOnlyFileNothingWanted", file_0444, false, 0, faArchive},
    {"ReadOnlyFileHiddenWanted", file_0444, false, faHidden, faArchive},
    {"ReadOnlyDirectoryDirectoryWanted", directory_0555, false, faDirectory, faDirectory},
    {"SystemFileNothingWanted", dos_system_file, true, 0, faArchive},
    // A record may say read-only, so ReadOnly needs the read too.
    {"SystemFileReadOnlyWanted", dos_system_file_0444, true, faReadOnly, faArchive | faReadOnly | faSysFile},
    {"SystemFileSystemWanted", dos_system_file, true, faSysFile, faArchive | faSysFile},
    {"HiddenFileHiddenWanted", dos_hidden_file, true, faHidden, faArchive | faHidden},
    // A record replaces Archive, so an exact Archive needs the read.
    {"RecordSystemFileNothingWanted", record_system_file, true, 0, faArchive},
    {"RecordSystemFileArchiveWanted", record_system_file, true, faArchive, faSysFile},
};

class LazyWord : public ::testing::TestWithParam<LazyCase> {};

// The type comes from the directory, as in a real search; what is tested is which further bits the
// wanted mask brings in.
TEST_P(LazyWord, ReportsOnlyWhatWasAskedOrIsFree) {
    const LazyCase& c = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    c.build(tree);
    EXPECT_EQ(attribute_word(tree.path("e"), "e", type_in_directory(tree.root(), "e"), c.wanted, DosSource::kSamba),
              c.word);
}

INSTANTIATE_TEST_SUITE_P(Wanted, LazyWord, ::testing::ValuesIn(kLazyCases), label_of<LazyCase>);

// The parameterized suite is registered as "Wanted/LazyWord", so this plain test can use the same
// name. Wanting nothing still gives Hidden, because the name alone decides it and no file access
// is needed.
TEST(LazyWord, LeadingDotIsHiddenWhateverIsWanted) {
    TempTree tree;
    dot_file(tree);
    EXPECT_EQ(attribute_word(tree.path(".e"), ".e", DT_REG, 0, DosSource::kSamba), faArchive | faHidden);
}

// --- the source: one attribute, chosen for the file system -----------------

// Each source reads only its own attribute, and decodes it its own way.
TEST(DosSourceRead, ReadsOnlyTheSourcesAttribute) {
    require_user_xattrs();
    TempTree tree;
    tree.file("e");
    ASSERT_TRUE(tree.set_dos_attrib("e", "0x4"));
    // An SMB client mount's attribute, set here by hand: the server's word.
    const std::string word = le_word(0x2006);
    // 0x2006 is 0x2000 + 0x04 + 0x02, without archive. It differs from the "0x4" above, so each
    // result below tells which of the two attributes was read.
    ASSERT_EQ(::setxattr(tree.path("e").c_str(), "user.cifs.dosattrib", word.data(), word.size(), 0), 0);

    const std::string path = tree.path("e");
    // The hex text adds System to the base, so Archive stays.
    EXPECT_EQ(attribute_word(path, "e", DT_REG, faAnyFile, DosSource::kSamba), faArchive | faSysFile);
    // The little-endian word replaces Archive and its 0x2000 is dropped, which leaves Hidden and
    // System.
    EXPECT_EQ(attribute_word(path, "e", DT_REG, faAnyFile, DosSource::kSmbClient), faHidden | faSysFile);
    // Neither attribute on the file belongs to this source, so the base is left as it is; kNone
    // below gives the same word.
    EXPECT_EQ(attribute_word(path, "e", DT_REG, faAnyFile, DosSource::kNtfs), faArchive);
    EXPECT_EQ(attribute_word(path, "e", DT_REG, faAnyFile, DosSource::kNone), faArchive);
}

// The other tests pass kSamba by hand for files in a TempTree; this one checks that the choice
// made from the running system agrees, by path and by descriptor.
TEST(DosSourceRead, TheTemporaryFileSystemUsesUserDosattrib) {
    TempTree tree;
    EXPECT_EQ(dos_source_of_directory(tree.root()), DosSource::kSamba);
    // O_DIRECTORY makes the open fail on anything but a directory, and reading is the only access
    // a directory descriptor can have.
    const int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos_source_of_fd(fd), DosSource::kSamba);
    ::close(fd);
}

// --- entries that cannot be looked at ----------------------------------------

struct GoneCase {
    // What the directory is supposed to have said before the entry vanished.
    EntryType type;
    std::uint32_t word;
};

class GoneEntry : public ::testing::TestWithParam<GoneCase> {};

// An entry removed between the directory read and the word: what the
// directory said is all there is, and nothing fails.
TEST_P(GoneEntry, KeepsWhatTheDirectorySaid) {
    TempTree tree;
    // Nothing creates "gone", so every look at the path fails. All bits are wanted, which makes
    // attribute_word try whatever it can before it falls back to the type.
    EXPECT_EQ(attribute_word(tree.path("gone"), "gone", GetParam().type, faAnyFile, DosSource::kSamba),
              GetParam().word);
}

// A link that cannot be followed counts as a file, just like the dangling link above. With
// DT_UNKNOWN nothing at all is known, and the word is 0 rather than a guessed Archive.
INSTANTIATE_TEST_SUITE_P(Types, GoneEntry,
                         ::testing::Values(GoneCase{DT_REG, faArchive}, GoneCase{DT_DIR, faDirectory},
                                           GoneCase{DT_LNK, faArchive}, GoneCase{DT_UNKNOWN, 0}));

// --- attribute_word_of_fd -----------------------------------------------------

struct FdCase {
    const char* label;
    // Used only to open the entry; attribute_word_of_fd never receives it.
    std::string_view name;
    Build build;
    bool needs_xattrs;
    std::uint32_t word;
};

// The dot file gives Archive alone here, while attribute_word gives Archive + Hidden for the same
// fixture: a descriptor carries no name to look at. The other rows expect the same words as by
// path.
const FdCase kFdCases[] = {
    {"ReadOnlyFile", "e", file_0444, false, faArchive | faReadOnly},
    {"Directory", "e", directory, false, faDirectory},
    {"LeadingDotNotLookedAt", ".e", dot_file, false, faArchive},
    {"DosHiddenSystem", "e", dos_hidden_system_file, true, faArchive | faHidden | faSysFile},
    {"RecordSystem", "e", record_system_file, true, faSysFile},
    {"LongRecord", "e", long_record_system_file, true, faSysFile},
};

class FdWord : public ::testing::TestWithParam<FdCase> {};

TEST_P(FdWord, DescribesTheOpenFile) {
    const FdCase& c = GetParam();
    if (c.needs_xattrs) require_user_xattrs();
    TempTree tree;
    c.build(tree);
    // Read access is enough for the 0444 file and is the only mode in which a directory can be
    // opened, so one call serves all rows.
    const int fd = ::open(tree.path(c.name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The call has no wanted mask and no source: the word is complete, and the source has to be
    // found from the descriptor.
    EXPECT_EQ(attribute_word_of_fd(fd), c.word);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Files, FdWord, ::testing::ValuesIn(kFdCases), label_of<FdCase>);

}  // namespace
}  // namespace tavrik
