// A Samba share as a Windows client leaves it and as smbclient shows it:
// the files both Samba tests list, and the words smbclient's letters give.
#pragma once

#include <string>
#include <vector>

#include "real/listing_checks.h"
#include "support/samba_server.h"

namespace tavrik::testing {

// Files put through the share (Samba marks them archive), then attributes
// set and cleared by the client; fails the test when smbclient does.
void fill_like_windows(const SambaServer& server, const std::string& scratch_dir);

// What fill_like_windows() leaves, as the client sees it.
extern const std::vector<EntryWord> kClientView;

// Entries of a recursive smbclient "ls", in name order: "\dir\*" headers,
// then one line per entry, "  NAME  LETTERS  SIZE  DATE" (no letters for a
// word of 0). Names here hold no spaces.
std::vector<EntryWord> parse_client_listing(const std::string& text);

}  // namespace tavrik::testing
