#include "runtime/dir_search.h"

#include "runtime/directory_stream.h"
#include "runtime/error_codes.h"

namespace tavrik {
namespace {

using error_code::kFileNotFound;
using error_code::kInvalidHandle;
using error_code::kNoMoreFiles;

// The bits by which the attribute argument can leave entries out; ReadOnly
// and Archive never do.
constexpr std::uint32_t kExcludableBits = faHidden | faSysFile | faVolumeID | faDirectory;

bool matches_all(std::string_view mask) { return mask == "*.*" || mask == "*"; }

bool search_open(const TSearchRec& rec) { return rec.Stream && rec.Stream->is_open(); }

// Fills `rec` with the entry when it passes the exclusion mask; false
// otherwise. An entry that cannot be looked at (a folder we may read but not
// search, or an entry gone since) has only the directory's type.
bool take_entry(TSearchRec& rec, DirectoryEntry& entry, std::string& path) {
    path.assign(rec.Directory).append(entry.name);
    const std::uint32_t word = attribute_word(path, entry.name, entry.type, faAnyFile, rec.Source);
    if ((word & rec.ExcludeAttr) != 0) return false;
    rec.Attr = word;
    rec.Name.swap(entry.name);
    return true;
}

// Reads on until an entry is taken: 0, or 18 at the end, or the read
// failure's code when `report_failure` is set.
int advance(TSearchRec& rec, bool report_failure) {
    DirectoryEntry entry;
    std::string path;
    while (rec.Stream->next(entry)) {
        if (take_entry(rec, entry, path)) return 0;
    }
    const int err = rec.Stream->error();
    return (report_failure && err != 0) ? error_code_from_errno(err) : kNoMoreFiles;
}

}  // namespace

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&&) noexcept = default;
TSearchRec::~TSearchRec() = default;

int FindFirst(const std::string& pattern, std::uint32_t attr, TSearchRec& rec) {
    FindClose(rec);

    const std::size_t slash = pattern.rfind('/');
    std::string directory;
    std::string_view mask(pattern);
    if (slash != std::string::npos) {
        directory = pattern.substr(0, slash + 1);
        mask.remove_prefix(slash + 1);
    }
    if (!matches_all(mask)) return kFileNotFound;

    // The directory part is opened as written ("a//*.*" opens "a/"); only
    // the root, whose part is empty, needs its slash back. Entries' paths
    // are the prefix up to the last "/" plus the name.
    std::string open_path = ".";
    if (slash == 0) open_path = "/";
    else if (slash != std::string::npos) open_path = pattern.substr(0, slash);
    auto stream = std::make_unique<DirectoryStream>();
    if (const int err = stream->open(open_path); err != 0) return error_code_from_errno(err);

    rec.ExcludeAttr = kExcludableBits & ~attr;
    rec.Directory = std::move(directory);
    rec.Source = dos_source_of_directory(open_path);
    rec.Stream = std::move(stream);

    const int result = advance(rec, true);
    if (result != 0) FindClose(rec);
    return result;
}

int FindNext(TSearchRec& rec) {
    if (!search_open(rec)) return kInvalidHandle;
    return advance(rec, false);
}

void FindClose(TSearchRec& rec) { rec.Stream.reset(); }

}  // namespace tavrik
