// How the walk hands an entry to what makes its line when the line says
// more than the format's two arguments (the lister's --fields, --csv and
// --json), and which entries are listed and entered (--name, --exclude).
// Without them the walk makes its lines from the format alone, and keeps
// nothing beside its records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing/directory_source.h"
#include "listing/entry_fields.h"

namespace tavrik {

// An entry as the walk knows it when it makes its line.
struct EntryView {
    std::string_view directory;  // the walk's path of the entry's directory
    std::string_view name;
    std::size_t root_size;  // where the path below the root begins in `directory`
    unsigned depth;         // 1 for the root's own entries
    const EntryRecord& record;
    const EntryDetails* details;  // none where the source gave none
};

// The path below the root: the directory's part below it, "/" and the name
// (the name alone for the root's own entries).
void relative_path(const EntryView& entry, std::string& out);

class EntryLineMaker {
public:
    virtual ~EntryLineMaker() = default;
    // What the walk must read per entry for these lines.
    virtual FieldNeeds needs() const noexcept = 0;
    // Replaces `out` with the entry's line; may throw (a format error).
    virtual void make_line(std::string& out, const EntryView& entry) = 0;
};

// --name, --iname and --exclude: globs as fnmatch(3) takes them, without
// FNM_PATHNAME.
class EntrySelection {
public:
    EntrySelection(std::vector<std::string> names, std::vector<std::string> inames, std::vector<std::string> excludes);

    bool empty() const noexcept {
        return names_.empty() && inames_.empty() && excludes_.empty() && path_excludes_.empty();
    }
    // Whether an entry of this name is listed (any --name or --iname
    // matches; all are, without them).
    bool lists(const char* name) const noexcept;
    // Whether an exclude without "/" matches the name.
    bool excludes_name(const char* name) const noexcept;
    // Whether an exclude with "/" matches `relative` (the path below the root).
    bool excludes_path(const char* relative) const noexcept;
    bool any_path_excludes() const noexcept { return !path_excludes_.empty(); }

private:
    std::vector<std::string> names_, inames_, excludes_, path_excludes_;
};

}  // namespace tavrik
