// The set of directories entered: each identity is added once, whatever
// the table's size, and identities that share a device or an inode stay
// apart.
#include "listing/directory_id_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tavrik {
namespace {

TEST(DirectoryIdSet, AddsEachIdentityOnce) {
    struct Case {
        DirectoryId id;
        bool added;
    };
    const std::vector<Case> cases = {
        {{1, 2}, true},  {{1, 2}, false},  // the same directory met again
        {{2, 1}, true},                    // device and inode swapped
        {{1, 3}, true},  {{9, 2}, true},   // one of the two the same
        {{0, 0}, true},  {{0, 0}, false},  // the empty slot's value, given by a source
        {{0, 2}, true},  {{1, 0}, true},   // half of it
        {{0, 2}, false},
    };
    DirectoryIdSet set;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id.device << ":" << c.id.inode);
        EXPECT_EQ(set.insert(c.id), c.added);
    }
    EXPECT_EQ(set.size(), 7u);
}

TEST(DirectoryIdSet, AgreesWithAnOrderedSetAcrossGrowth) {
    // Sequential inodes on a few devices (as a file system gives them) and
    // random ones, each inserted twice over many growths of the table.
    std::vector<DirectoryId> ids;
    for (std::uint64_t device = 1; device <= 3; ++device) {
        for (std::uint64_t inode = 1; inode <= 40'000; ++inode) ids.push_back({device << 20, inode});
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 40'000; ++i) ids.push_back({random() % 4, random()});
    std::set<std::pair<std::uint64_t, std::uint64_t>> expected;
    DirectoryIdSet set;
    for (int round = 0; round < 2; ++round) {
        for (const DirectoryId& id : ids) {
            const bool added = expected.insert({id.device, id.inode}).second;
            ASSERT_EQ(set.insert(id), added) << id.device << ":" << id.inode;
        }
    }
    EXPECT_EQ(set.size(), expected.size());
}

}  // namespace
}  // namespace tavrik
