// The directory search: which entries it delivers, with what, and how it
// fails.
#include "runtime/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/directory_stream.h"
#include "support/dos_values.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::samba_record;
using testing::TempTree;
using ::testing::UnorderedElementsAreArray;

// Covers both closed states, a record without a stream and one whose stream has been closed.
bool search_open(const TSearchRec& rec) { return rec.Stream != nullptr && rec.Stream->is_open(); }

struct Search {
    // -1 is no result that the tests expect, so a search that never ran cannot pass for one that
    // did.
    int first = -1;                             // FindFirst's result
    // Stays -1 when FindFirst fails, because FindNext is then never called.
    int end = -1;                               // the FindNext result that ended it
    std::vector<std::string> names;             // in the order delivered
    // A name delivered twice takes one place here but two in names, so comparing the two sizes
    // reveals duplicates.
    std::map<std::string, std::uint32_t> attr;  // by name
};

// Runs a search from FindFirst to the end and gathers what it delivered, so a test can check the
// result codes, the names and the words separately.
Search search_all(const std::string& pattern, std::uint32_t attr) {
    Search result;
    TSearchRec rec;
    result.first = FindFirst(pattern, attr, rec);
    if (result.first == 0) {
        // FindFirst has already put an entry into rec, so the body must run before the first
        // FindNext; a plain while loop would lose that entry.
        do {
            result.names.push_back(rec.Name);
            result.attr[rec.Name] = rec.Attr;
        } while ((result.end = FindNext(rec)) == 0);
    }
    // Reached after a failed FindFirst too, where closing must do no harm; the NoEntry tests rely
    // on the same rule.
    FindClose(rec);
    return result;
}

// Changes the working directory for its lifetime.
class InDirectory {
public:
    // The old directory is saved in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so it has to be put back before another test runs.
    explicit InDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Runs as the user nobody for its lifetime when the test runs as root, whose
// permission checks would otherwise be bypassed.
class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() == 0) {
            // Only the effective user changes. The real user stays root, and that is what allows
            // the destructor to go back with seteuid(0).
            dropped_ = ::seteuid(65534) == 0;
            usable_ = dropped_;
        }
    }
    ~Unprivileged() {
        if (dropped_ && ::seteuid(0) != 0) std::abort();  // the rest of the run would be wrong
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;
    // False only when the test runs as root and could not drop to the other user. An ordinary user
    // is usable from the start, with nothing to restore.
    bool usable() const noexcept { return usable_; }

private:
    // Separate from usable_, because the destructor must raise the privileges again only if this
    // object lowered them; an ordinary user has usable_ true and dropped_ false.
    bool dropped_ = false;
    bool usable_ = true;
};

// --- a tree with every kind of entry ------------------------------------------

class FullDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("a.txt", "hello");
        // Has no dot, so it shows that "*.*" matches names without an extension as well.
        tree.file("noext");
        tree.file("-dash");
        tree.file(".hidden");
        // The bytes 0xff and 0xfe never occur in valid UTF-8, so the name comes back unchanged
        // only if it is handled as plain bytes.
        tree.file("bad\xff\xfe");
        tree.file("new\nline");
        tree.file("ro");
        tree.chmod("ro", 0444);
        tree.dir("sub");
        tree.link("tosub", "sub");
        // The target does not exist; the entry must still be delivered, as a file.
        tree.link("broken", "missing");
    }

    TempTree tree;
    // Holds the ten entries made in SetUp plus "." and "..", which are hidden because they begin
    // with a dot. A new entry in SetUp needs its word here, since the tests compare the whole map.
    const std::map<std::string, std::uint32_t> expected_{
        {".", faDirectory | faHidden}, {"..", faDirectory | faHidden}, {"a.txt", faArchive},
        {"noext", faArchive},          {"-dash", faArchive},           {".hidden", faArchive | faHidden},
        {"bad\xff\xfe", faArchive},    {"new\nline", faArchive},       {"ro", faArchive | faReadOnly},
        {"sub", faDirectory},          {"tosub", faDirectory},         {"broken", faArchive},
    };
};

TEST_F(FullDirectory, DeliversEveryEntryOnceWithItsWord) {
    const Search found = search_all(tree.root() + "/*.*", faAnyFile);
    ASSERT_EQ(found.first, 0);
    // 18 is the code for no more entries. Checking it tells a search that ran to its end from one
    // that broke off with another error.
    EXPECT_EQ(found.end, 18);
    EXPECT_EQ(found.names.size(), found.attr.size()) << "a name delivered twice";
    EXPECT_EQ(found.attr, expected_);
}

// Every way of writing the directory reaches the same entries, and the
// entries' paths are built from it: the words prove the stat found them.
struct PatternCase {
    const char* label;
    // Takes the root because the tree's path is known only at run time. The lambdas in the table
    // capture nothing and so convert to this plain function pointer.
    std::string (*pattern)(const std::string& root);
    bool from_root;  // run inside the tree's directory
};

// FullDirectory is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class PatternForms : public FullDirectory, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternForms, ReachTheSameEntries) {
    // An optional, so that only the cases that ask for it change directory. It is destroyed when
    // the test body ends, before the fixture's tree is removed, so the process is no longer inside
    // the tree by then.
    std::optional<InDirectory> cwd;
    if (GetParam().from_root) cwd.emplace(tree.root());
    const Search found = search_all(GetParam().pattern(tree.root()), faAnyFile);
    ASSERT_EQ(found.first, 0);
    EXPECT_EQ(found.attr, expected_);
}

// "DotDot" works because SetUp makes "sub". "CurrentDirectory" has no directory part at all, so
// the search must take the working directory and still build paths that can be looked at.
const PatternCase kPatternCases[] = {
    {"Plain", [](const std::string& root) { return root + "/*.*"; }, false},
    {"Star", [](const std::string& root) { return root + "/*"; }, false},
    {"DoubledSeparator", [](const std::string& root) { return root + "//*.*"; }, false},
    {"DotDot", [](const std::string& root) { return root + "/sub/../*.*"; }, false},
    {"Relative", [](const std::string& root) { return std::filesystem::relative(root).string() + "/*.*"; }, false},
    {"CurrentDirectory", [](const std::string&) { return std::string("*.*"); }, true},
    {"DotSlash", [](const std::string&) { return std::string("./*.*"); }, true},
};

INSTANTIATE_TEST_SUITE_P(Directory, PatternForms, ::testing::ValuesIn(kPatternCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// --- the attribute argument ---------------------------------------------------

struct ExclusionCase {
    const char* label;
    // The attribute argument of FindFirst. Its directory, hidden and system bits let such entries
    // in; they do not limit the search to them.
    std::uint32_t attr;
    std::vector<std::string> names;
};

class Exclusion : public ::testing::TestWithParam<ExclusionCase> {};

// An entry is passed over when its word has a directory, hidden or system bit that the argument
// lacks. The tree has one entry for each case without DOS attributes: "f" plain, "r" read-only,
// ".h" hidden and "d" a directory.
TEST_P(Exclusion, PassesOverEntriesWithBitsNotAsked) {
    TempTree tree;
    tree.file("f");
    tree.file("r");
    tree.chmod("r", 0444);
    tree.file(".h");
    tree.dir("d");
    const Search found = search_all(tree.root() + "/*.*", GetParam().attr);
    ASSERT_EQ(found.first, 0);
    EXPECT_THAT(found.names, UnorderedElementsAreArray(GetParam().names));
}

// "f" and "r" appear in every row, because Archive and ReadOnly never exclude. "." and ".." carry
// Directory and Hidden together, so they need both bits: faDirectory alone brings in "d" and
// faHidden alone ".h", but neither brings in the two dot entries.
const ExclusionCase kExclusionCases[] = {
    {"AnyFile", faAnyFile, {".", "..", ".h", "d", "f", "r"}},
    {"Nothing", 0, {"f", "r"}},
    {"ReadOnlyAndArchiveNeverExclude", faReadOnly | faArchive, {"f", "r"}},
    // "." and ".." begin with a dot, so they are hidden directories.
    {"Directories", faDirectory, {"d", "f", "r"}},
    {"Hidden", faHidden, {".h", "f", "r"}},
    {"DirectoriesAndHidden", faDirectory | faHidden, {".", "..", ".h", "d", "f", "r"}},
    {"SystemAndVolume", faSysFile | faVolumeID, {"f", "r"}},
};

INSTANTIATE_TEST_SUITE_P(Attr, Exclusion, ::testing::ValuesIn(kExclusionCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(Exclusion, SystemEntriesNeedTheSystemBit) {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs on the temporary file system";
    TempTree tree;
    tree.file("f");
    tree.file("s");
    ASSERT_TRUE(tree.set_dos_attrib("s", "0x4"));
    // "hs" has three bits that can exclude it, the directory bit from its type and hidden and
    // system from 0x6, so one permitted bit is not enough.
    tree.dir("hs");
    ASSERT_TRUE(tree.set_dos_attrib("hs", "0x6"));

    const Search all = search_all(tree.root() + "/*.*", faAnyFile);
    EXPECT_EQ(all.attr.at("s"), faArchive | faSysFile);
    EXPECT_EQ(all.attr.at("hs"), faDirectory | faHidden | faSysFile);
    // Directory and Hidden are still allowed, which keeps "." and "..", but both entries with the
    // system bit drop out.
    EXPECT_THAT(search_all(tree.root() + "/*.*", faAnyFile & ~faSysFile).names,
                UnorderedElementsAreArray({".", "..", "f"}));
    // Now "s" is let in, while "hs" stays out for being a hidden directory.
    EXPECT_THAT(search_all(tree.root() + "/*.*", faSysFile).names, UnorderedElementsAreArray({"f", "s"}));
}

// What the directory list asks for: directories that are neither hidden nor
// system, by Samba's binary record as well as by hex text.
TEST(Exclusion, DirectoryListLeavesOutDosHiddenAndSystemFolders) {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs on the temporary file system";
    TempTree tree;
    tree.dir("plain");
    tree.dir("archived");
    // 0x30 is directory + archive. Archive does not exclude, so this folder must stay in the list.
    ASSERT_TRUE(tree.set_dos_attrib("archived", samba_record(5, 0x11, 0x30)));
    tree.dir("system");
    ASSERT_TRUE(tree.set_dos_attrib("system", samba_record(5, 0x11, 0x14)));
    tree.dir("hidden");
    // 0x12 is directory + hidden, in an older record version with other valid flags, so the
    // exclusion must not depend on one form of the record.
    ASSERT_TRUE(tree.set_dos_attrib("hidden", samba_record(4, 0x01, 0x12)));
    tree.dir("hex_hidden");
    ASSERT_TRUE(tree.set_dos_attrib("hex_hidden", "0x12"));
    tree.dir("not_indexed");
    // 0x2010 is 0x2000 + 0x10. If the high bit got into the word, it would count as a bit not
    // asked for and the folder would vanish from the list.
    ASSERT_TRUE(tree.set_dos_attrib("not_indexed", samba_record(5, 0x11, 0x2010)));

    const Search found = search_all(tree.root() + "/*.*", faDirectory);
    // "." and ".." are absent as well, since their Hidden bit was not asked for.
    EXPECT_THAT(found.names, UnorderedElementsAreArray({"plain", "archived", "not_indexed"}));
    EXPECT_EQ(found.attr.at("archived"), faDirectory | faArchive);
    EXPECT_EQ(found.attr.at("not_indexed"), faDirectory);
}

// --- searches that deliver nothing --------------------------------------------

struct FailureCase {
    const char* label;
    const char* pattern;  // below the tree
    std::uint32_t attr;
    int code;
};

class NoEntry : public ::testing::TestWithParam<FailureCase> {};

// A failed FindFirst must leave the record closed. FindNext then has to return something other
// than 0, or a caller's loop would go on with entries that do not exist.
TEST_P(NoEntry, ReportsTheCodeWithNoSearchOpen) {
    TempTree tree;
    tree.file("f");
    tree.dir("empty");
    TSearchRec rec;
    EXPECT_EQ(FindFirst(tree.root() + "/" + GetParam().pattern, GetParam().attr, rec), GetParam().code);
    EXPECT_FALSE(search_open(rec));
    EXPECT_NE(FindNext(rec), 0);
    FindClose(rec);
}

// A path whose directory part does not exist or is a file gives 3. In "empty" with attribute 0 the
// directory opens but "." and ".." are excluded, so FindFirst reports the same 18 as a search that
// has run out. A last component other than the match-all masks gives 2, even for "f", which
// exists.
const FailureCase kFailureCases[] = {
    {"MissingDirectory", "missing/*.*", faAnyFile, 3}, {"FileAsDirectory", "f/*.*", faAnyFile, 3},
    {"EverythingExcluded", "empty/*.*", 0, 18},        {"NameMasksAreNotSearched", "empty/x*", faAnyFile, 2},
    {"NameMaskOfAnEntry", "f", faAnyFile, 2},          {"NoLastComponent", "empty/", faAnyFile, 2},
};

INSTANTIATE_TEST_SUITE_P(Patterns, NoEntry, ::testing::ValuesIn(kFailureCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// --- permissions --------------------------------------------------------------

TEST(Permissions, UnreadableDirectoryIsAccessDenied) {
    TempTree tree;
    // The other user must be able to pass through the root of the tree, or the failure would come
    // from there and not from "locked".
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    tree.file("locked/x");
    // Done after "x" has been created, as an ordinary user could add nothing to a directory of
    // mode 0.
    tree.chmod("locked", 0);
    tree.file("open/y");
    // Declared after the tree, so it is destroyed first: root's rights are back before the tree is
    // removed.
    Unprivileged unprivileged;
    if (!unprivileged.usable()) GTEST_SKIP() << "cannot drop root's privileges";
    // A readable sibling under the same root shows that the path down to the tree is open, so the
    // 5 expected below belongs to "locked" alone.
    const Search reachable = search_all(tree.path("open/*.*"), faAnyFile);
    if (reachable.first != 0) GTEST_SKIP() << "the temporary directory is out of reach unprivileged";

    TSearchRec rec;
    EXPECT_EQ(FindFirst(tree.path("locked/*.*"), faAnyFile, rec), 5);
    EXPECT_FALSE(search_open(rec));
}

// A directory that may be read but not searched lists its names; the
// entries cannot be looked at, so their words come from the directory's
// types alone.
TEST(Permissions, ListableButNotSearchableDirectoryDeliversNames) {
    TempTree tree;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    tree.file("listonly/f", "content");
    tree.dir("listonly/sub");
    // Read permission without search permission: the names can be listed, but a stat of any entry
    // below fails.
    tree.chmod("listonly", 0444);
    Unprivileged unprivileged;
    if (!unprivileged.usable()) GTEST_SKIP() << "cannot drop root's privileges";
    struct stat st {};
    // A stat that succeeds means the process is exempt from the permission checks, and the
    // situation under test cannot be produced.
    if (::stat(tree.path("listonly/f").c_str(), &st) == 0) GTEST_SKIP() << "permission checks are bypassed";

    const Search found = search_all(tree.path("listonly/*.*"), faAnyFile);
    ASSERT_EQ(found.first, 0);
    const std::map<std::string, std::uint32_t> expected{
        {".", faDirectory | faHidden}, {"..", faDirectory | faHidden}, {"f", faArchive}, {"sub", faDirectory}};
    // A word of 0 is what an entry of unknown type gets when it cannot be looked at, as in the
    // GoneEntry tests, so there is no type to compare.
    if (found.attr.count("f") != 0 && found.attr.at("f") == 0) GTEST_SKIP() << "the file system reports no types";
    EXPECT_EQ(found.attr, expected);
}

// --- the life of a search -----------------------------------------------------

TEST(SearchLife, CloseIsIdempotentAndEndsTheSearch) {
    TempTree tree;
    tree.file("a");
    // No FindFirst has touched this record: closing it must work on its initial state.
    TSearchRec never_opened;
    FindClose(never_opened);
    EXPECT_FALSE(search_open(never_opened));

    TSearchRec rec;
    ASSERT_EQ(FindFirst(tree.root() + "/*.*", faAnyFile, rec), 0);
    EXPECT_TRUE(search_open(rec));
    FindClose(rec);
    // The second close finds a record that is already closed and must leave it so.
    FindClose(rec);
    EXPECT_FALSE(search_open(rec));
    EXPECT_NE(FindNext(rec), 0);
}

TEST(SearchLife, EndStaysTheEnd) {
    TempTree tree;
    TSearchRec rec;
    ASSERT_EQ(FindFirst(tree.root() + "/*.*", faAnyFile, rec), 0);
    int result = 0;
    // FindFirst delivered one of the two dot entries, so the first FindNext returns 0 for the
    // other and the second returns 18. The limit of three calls keeps the test finite if the end
    // never comes.
    for (int i = 0; i < 3 && result == 0; ++i) result = FindNext(rec);
    EXPECT_EQ(result, 18) << "an empty directory holds only . and ..";
    // Asking again after the end must repeat 18, neither starting over nor turning into another
    // code.
    EXPECT_EQ(FindNext(rec), 18);
    FindClose(rec);
}

TEST(SearchLife, FirstOnARecordInUseStartsAfresh) {
    TempTree tree;
    tree.file("one/a");
    tree.file("two/b");
    TSearchRec rec;
    ASSERT_EQ(FindFirst(tree.path("one/*.*"), faAnyFile, rec), 0);
    // There is no FindClose before this call, so FindFirst itself must give up the search in
    // "one". Attribute 0 excludes "." and "..", which leaves "b" as the only possible entry.
    ASSERT_EQ(FindFirst(tree.path("two/*.*"), 0, rec), 0);
    EXPECT_EQ(rec.Name, "b");
    // If anything of the first search were left, another entry would follow here.
    EXPECT_EQ(FindNext(rec), 18);
    FindClose(rec);
}

// --- the root -----------------------------------------------------------------

TEST(RootDirectory, SlashStarDotStarListsTheRoot) {
    // directory_iterator leaves out "." and "..", while the search delivers them, so they are
    // added by hand.
    std::map<std::string, bool> expected{{".", true}, {"..", true}};
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
        std::error_code ec;
        // Follows links, as the search does. With the error code argument an entry that cannot be
        // looked at counts as no directory instead of throwing.
        expected[entry.path().filename().string()] = entry.is_directory(ec);
    }
    const Search found = search_all("/*.*", faAnyFile);
    ASSERT_EQ(found.first, 0);
    std::map<std::string, bool> seen;
    // Only the directory bit is compared, because modes and DOS attributes in the root differ from
    // one machine to the next.
    for (const auto& [name, attr] : found.attr) seen[name] = (attr & faDirectory) != 0;
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tavrik
