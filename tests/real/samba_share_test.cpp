// A folder that a real smbd shares (support/samba_server.h), with attributes
// set by a client as Windows would set them: the listing, the masks, the
// directory list and the listing file's refusals must agree with what the
// client sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "real/listing_checks.h"
#include "real/samba_client_view.h"
#include "runtime/attribute_word.h"
#include "support/real_parts.h"
#include "support/samba_server.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

class SambaShare : public ::testing::Test {
protected:
    void SetUp() override {
        const SambaServer::Start start = server_.start(scratch_.root());
        if (!start.missing.empty()) TAVRIK_REAL_PART_MISSING(start.missing);
        ASSERT_EQ(start.failure, "");
        share_ = server_.folder();
        ASSERT_NO_FATAL_FAILURE(fill_like_windows(server_, scratch_.root()));
        const ProgramResult listing = server_.client("recurse ON; ls");
        ASSERT_EQ(listing.status, 0) << listing.out << listing.err;
        client_view_ = parse_client_listing(listing.out);
    }

    TempTree scratch_;
    std::string share_;
    std::vector<EntryWord> client_view_;
    SambaServer server_;  // declared last: stopped before the folders go
};

// The client's own view first, so that a change in Samba shows as such.
TEST_F(SambaShare, ListsWhatTheClientSeesUnderEveryMaskSetting) {
    ASSERT_EQ(client_view_.size(), kClientView.size());
    for (std::size_t i = 0; i < kClientView.size(); ++i) {
        EXPECT_EQ(client_view_[i].relative, kClientView[i].relative);
        EXPECT_EQ(client_view_[i].word, kClientView[i].word) << kClientView[i].relative;
    }
    EXPECT_EQ(dos_source_of_directory(share_), DosSource::kSamba);
    expect_words(share_, client_view_);
    expect_every_mask_setting(share_, client_view_);
    expect_lister_lists(share_, client_view_, kStartupFilterStates, scratch_.root());
    expect_lister_lists(share_, client_view_, *parse_filter_states("??+???"), scratch_.root());
    expect_lister_lists(share_, client_view_, *parse_filter_states("?+????"), scratch_.root());
}

// The directory list leaves hidden and system folders out.
TEST_F(SambaShare, DirectoryListLeavesOutTheHiddenSystemFolder) {
    EXPECT_EQ(directory_list_folders(share_), std::vector<std::string>{"docs"});
}

TEST_F(SambaShare, ListingFileRefusesSystemHiddenAndReadOnlyFiles) {
    for (const char* name : {"sys.txt", "hid.txt", "ro.txt", "rh.txt"})
        expect_listing_file_refused(share_, name, scratch_.root());
    expect_listing_file_replaced(share_, "bare.txt", scratch_.root());
    expect_listing_file_replaced(share_, "plain.txt", scratch_.root());
}

}  // namespace
}  // namespace tavrik::testing
