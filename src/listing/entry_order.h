// --sort=name: a directory's entries in byte order of their names (as
// strcmp compares them), taken whole before the first is visited.
#pragma once

#include "listing/directory_source.h"

namespace tavrik {

// Takes the rest of `listing`'s slices from `source` and sorts its records
// (with their details, where there are any) by name. Memory: the
// directory's records, sorted in place; with details, an index and one
// copy of both while they are put in order.
void take_sorted(DirectorySource& source, DirectoryListing& listing);

// Sorts a slice's records by name before anything is computed for them: a
// source that does so reads the children ahead in the order the walk takes
// them, and the walk finds a one-slice directory in order already.
void sort_by_name(std::vector<EntryRecord>& records);

}  // namespace tavrik
