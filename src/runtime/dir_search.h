// The directory search over a TSearchRec (first, next, close), as the
// directory list uses it.
//
// The pattern is a directory followed by "/*.*" (or "/*"), which matches
// every name, names without a dot included; the directory part is used as it
// stands, so "/*.*" searches the root, "tmp/*.*" a relative directory and
// "*.*" the current one. Every entry the system reports is delivered, "." and
// ".." included, unless the attribute argument excludes it: an entry with one
// of the bits 0x02, 0x04, 0x08 or 0x10 that `attr` lacks is passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/attribute_word.h"

namespace tavrik {

class DirectoryStream;

struct TSearchRec {
    std::uint32_t Attr = 0;  // the attribute word, every bit exact
    std::string Name;        // the entry's name, bytes as the system has them

    TSearchRec();
    TSearchRec(TSearchRec&&) noexcept;
    TSearchRec& operator=(TSearchRec&&) noexcept;
    ~TSearchRec();

    // Internal state of the open search.
    std::uint32_t ExcludeAttr = 0;        // an entry with one of these bits is passed over
    std::string Directory;                // the pattern up to and including its last "/"
    DosSource Source = DosSource::kNone;  // where the directory's file system keeps DOS attributes
    std::unique_ptr<DirectoryStream> Stream;
};

// Starts a search (closing one that `rec` still holds); 0 and the first
// entry, or a nonzero error code (Windows numbering) with no search open:
// the code of the failed open or read, 18 when no entry is left, or 2 for a
// last component other than "*.*" or "*" (name masks are not searched).
int FindFirst(const std::string& pattern, std::uint32_t attr, TSearchRec& rec);

// 0 and the next entry, or 18 ("no more files") at the end of the directory;
// a failure to read further ends the directory the same way. 6 when no
// search is open.
int FindNext(TSearchRec& rec);

// Closes the search; nothing happens when none is open.
void FindClose(TSearchRec& rec);

}  // namespace tavrik
