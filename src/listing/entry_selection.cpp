/*
 * Matches entries against the name and exclude globs, and builds the relative path that globs
 * containing "/" are matched with.
 */
#include <fnmatch.h>

#include "listing/entry_line.h"

namespace tavrik {
namespace {

bool any_matches(const std::vector<std::string>& globs, const char* text, int flags) noexcept {
    for (const std::string& glob : globs)
        if (::fnmatch(glob.c_str(), text, flags) == 0) return true;
    return false;
}

}  // namespace

// With a root of size 4, directory "/srv/a/b" and name "c" give "a/b/c"; the + 1 skips the slash
// after the root.
void relative_path(const EntryView& entry, std::string& out) {
    out.clear();
    // Below the root the directory goes on with "/" and a name per level.
    if (entry.directory.size() > entry.root_size) out.append(entry.directory.substr(entry.root_size + 1)).append("/");
    out.append(entry.name);
}

EntrySelection::EntrySelection(std::vector<std::string> names, std::vector<std::string> inames,
                               std::vector<std::string> excludes)
    : names_(std::move(names)), inames_(std::move(inames)) {
    for (std::string& glob : excludes)
        (glob.find('/') == std::string::npos ? excludes_ : path_excludes_).push_back(std::move(glob));
}

// With inames alone, the empty names_ matches nothing and inames_ decides.
bool EntrySelection::lists(const char* name) const noexcept {
    if (names_.empty() && inames_.empty()) return true;
    return any_matches(names_, name, 0) || any_matches(inames_, name, FNM_CASEFOLD);
}

bool EntrySelection::excludes_name(const char* name) const noexcept { return any_matches(excludes_, name, 0); }

bool EntrySelection::excludes_path(const char* relative) const noexcept {
    return any_matches(path_excludes_, relative, 0);
}

}  // namespace tavrik
