// Checks shared by the tests that list folders kept by outside software (a
// Samba share, an NTFS volume): what the engine and tavrik-list make of the
// DOS attributes found there, against the word each entry should have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/attr_filter.h"
#include "listing/listing_defaults.h"

namespace tavrik::testing {

struct EntryWord {
    std::string relative;  // below the listed root, "/"-separated
    std::uint32_t word;    // the six low bits a Windows client sees
};

// Every entry's attribute word, computed as the walk does.
void expect_words(const std::string& root, const std::vector<EntryWord>& entries);

// Under each of the 729 settings of the six boxes, the walk lists exactly
// the entries whose word passes the match test.
void expect_every_mask_setting(const std::string& root, const std::vector<EntryWord>& entries);

// The folders the window's directory list offers below `root` (the search
// with the Directory bit), in name order.
std::vector<std::string> directory_list_folders(const std::string& root);

// tavrik-list with `states` lists exactly those entries too.
void expect_lister_lists(const std::string& root, const std::vector<EntryWord>& entries, const FilterStates& states,
                         const std::string& scratch_dir);

// tavrik-list -o onto the file refuses it with the access-denied message and
// status 1, and leaves its bytes as they were.
void expect_listing_file_refused(const std::string& root, const std::string& relative, const std::string& scratch_dir);

// tavrik-list -o onto the file replaces it with the listing.
void expect_listing_file_replaced(const std::string& root, const std::string& relative, const std::string& scratch_dir);

}  // namespace tavrik::testing
