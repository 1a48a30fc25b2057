// One directory's calls, without threads: slices of a large directory, the
// descriptors given back, and words looked up from the open directory after
// it was renamed.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "listing/directory_reader.h"
#include "listing/line_sink.h"
#include "listing/read_job.h"
#include "listing/walk.h"
#include "runtime/attribute_word.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

// Rules that turn no directory away: the directory bit of the word alone decides the descent, and
// every opened directory is entered. What the tests see is then the reader's own doing.
class EveryDirectory final : public ReadRules {
public:
    bool descends(const EntryRecord& record, unsigned) const noexcept override {
        return (record.word & faDirectory) != 0;
    }
    bool enters(const OpenedDirectory&) const override { return true; }
};

// The parsed states are dereferenced unchecked, so `states` must be six characters out of '+', '-'
// and '?'.
WalkPlan plan_for(const char* states) { return plan_walk(masks_from_states(*parse_filter_states(states)), 1); }

TEST(DirectoryReader, AHugeDirectoryComesInSlicesThatHoldEveryEntryOnce) {
    testing::TempTree tree;
    // A slice may run past its nominal size, so two of them might hold all these files; that is
    // why the count below asks for at least two slices and not three.
    const std::size_t files = DirectoryReader::kSliceEntries * 2 + 300;
    std::set<std::string> expected;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = "file" + std::to_string(i);
        tree.file("big/" + name);
        expected.insert(name);
    }
    DescriptorBudget descriptors(100);
    const EveryDirectory rules;
    const std::string path = tree.path("big");
    DirectoryReader reader(plan_for("??????"), rules, WalkRules{}, path);
    const auto job = std::make_shared<ReadJob>(path);
    std::set<std::string> seen;
    std::size_t slices = 0;
    do {
        DescriptorReservation reserved;
        // Only the pass that opens the directory brings a reservation. Later passes hand over an
        // empty one, since the open handle still holds the first, and the count in use stays at 1.
        if (!job->more) reserved = DescriptorReservation::for_walk(descriptors);
        // Emptied on each pass, so that the size limit below measures one slice alone.
        job->records.clear();
        ASSERT_TRUE(reader.read_slice(*job, std::move(reserved)));
        ++slices;
        EXPECT_EQ(job->outcome, DirectoryListing::Outcome::kEntered);
        // A slice ends at the first read of the system's past its size.
        EXPECT_LT(job->records.size(), DirectoryReader::kSliceEntries + 2048);
        // A failed insert catches a name given twice, within a slice or across two; the comparison
        // with `expected` after the loop catches one left out.
        for (const EntryRecord& record : job->records) EXPECT_TRUE(seen.insert(record.entry.name).second);
        EXPECT_EQ(descriptors.in_use(), 1u);  // the handle's, kept between slices
    } while (job->more);
    EXPECT_GE(slices, 2u);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(job->cut_short, 0);
    // The job keeps its handle even after the last slice, so the descriptor comes back only when
    // the handle is dropped.
    job->handle.reset();
    EXPECT_EQ(descriptors.in_use(), 0u);
}

TEST(DirectoryReader, GivesBackTheDescriptorOfAnOpenThatFailsOrFindsNothing) {
    testing::TempTree tree;
    tree.dir("empty");
    DescriptorBudget descriptors(100);
    const EveryDirectory rules;
    DirectoryReader reader(plan_for("??????"), rules, WalkRules{}, tree.root());
    // "missing" was never made, so its open fails; "empty" opens but has no entries. Both must
    // return false and leave no handle in the job.
    for (const char* name : {"missing", "empty"}) {
        SCOPED_TRACE(name);
        ReadJob job(tree.path(name));
        EXPECT_FALSE(reader.read_slice(job, DescriptorReservation::for_walk(descriptors)));
        EXPECT_EQ(descriptors.in_use(), 0u);
        EXPECT_FALSE(job.handle);
    }
}

TEST(DirectoryReader, WordsAreLookedUpFromTheOpenDirectoryAfterItIsRenamed) {
    testing::TempTree tree;
    tree.file("a/hidden.txt");
    if (!tree.set_dos_attrib("a/hidden.txt", "0x2")) GTEST_SKIP() << "no user xattrs on the temporary file system";
    DescriptorBudget descriptors(100);
    const EveryDirectory rules;
    const std::string path = tree.path("a");
    DirectoryReader reader(plan_for("?+????"), rules, WalkRules{}, path);  // Hidden decided: a DOS read
    ReadJob job(path);
    ASSERT_TRUE(reader.read_slice(job, DescriptorReservation::for_walk(descriptors)));
    ASSERT_EQ(job.records.size(), 1u);
    ASSERT_EQ(std::rename(path.c_str(), tree.path("b").c_str()), 0);
    // The new "a" has no hidden.txt, so a lookup by the old path would find nothing; the file can
    // be reached only through the directory opened before the rename.
    tree.dir("a");  // a new folder under the old name
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        std::string scratch;
        reader.compute_word(job, 0, slow, scratch);
        EXPECT_EQ(job.records[0].error, 0);
        EXPECT_EQ(job.records[0].word & faHidden, faHidden);
    }
}

// The walk over slices: folders met in every slice are walked where they
// stand, with workers as without.
TEST(WalkInSlices, AHugeFolderListsAsOneThreadDoes) {
    testing::TempTree tree;
    const std::size_t files = DirectoryReader::kSliceEntries * 3;
    for (std::size_t i = 0; i < files; ++i) {
        if (i % 500 == 0) tree.file("big/sub" + std::to_string(i) + "/inner");
        tree.file("big/file" + std::to_string(i));
    }
    std::vector<std::string> lines[3];
    const unsigned threads[3] = {1, 4, 64};
    for (int t = 0; t < 3; ++t) {
        WalkOptions options;
        // These boxes want bits 0x01 and 0x04 clear, which holds for the plain files and folders
        // made here, so every entry is listed.
        options.masks = masks_from_states(*parse_filter_states("-?-???"));  // a status per entry
        options.threads = threads[t];
        MemoSink memo;
        walk_tree(tree.root(), options, memo);
        lines[t] = memo.lines();
    }
    // One line for "big", one per file, and two for each subfolder (itself and its "inner").
    // Subfolders come at i = 0, 500, 1000 and so on, hence the rounding up: 1200 files would give
    // 3 subfolders and 1 + 1200 + 6 = 1207 lines.
    EXPECT_EQ(lines[0].size(), 1 + files + 2 * ((files + 499) / 500));
    // The vectors must agree line by line, so the workers may change neither the lines nor their
    // order.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], lines[0]);
}

}  // namespace
}  // namespace tavrik
