#include "listing/walk.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "listing/line_sink.h"
#include "listing/read_ahead.h"
#include "listing/smb_walk.h"
#include "listing/walk_plan.h"
#include "runtime/attribute_word.h"
#include "runtime/format.h"
#include "runtime/real_path.h"
#include "runtime/smb_url.h"

namespace tavrik {
namespace {

// The walk's thread is the counters' only writer: a plain store is enough
// for a reader elsewhere, and cheaper than a locked increment per entry.
void count_one(std::atomic<std::uint64_t>& counter) noexcept {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// True when `real` is `root` or lies below it through names that do not
// begin with "." (both real paths).
bool reached_without_links(std::string_view real, std::string_view root) {
    if (real == root) return true;
    const std::string_view prefix = root == "/" ? std::string_view{} : root;
    if (real.size() <= prefix.size() + 1 || real.substr(0, prefix.size()) != prefix || real[prefix.size()] != '/')
        return false;
    for (std::size_t at = prefix.size(); at != std::string_view::npos; at = real.find('/', at + 1)) {
        if (at + 1 < real.size() && real[at + 1] == '.') return false;
    }
    return true;
}

// The rules that depend on a directory alone, not on the walk's order.
class Rules final : public ReadRules {
public:
    Rules(const std::string& root, const WalkOptions& options)
        : options_(options), root_real_(options.follow_links ? real_path(root) : std::nullopt) {}

    bool descends(const EntryRecord& record, unsigned depth) const noexcept override {
        if ((record.word & faDirectory) == 0) return false;
        if (record.link && !options_.follow_links) return false;
        // The entries of a directory at depth d are at depth d + 1.
        return options_.max_depth == 0 || depth + 2 <= options_.max_depth;
    }

    bool enters(const OpenedDirectory& directory) const override {
        if (directory.root) return true;
        if (options_.one_file_system && directory.id.device != directory.parent_device) return false;
        if (directory.via_link && root_real_) {
            // A target whose real path cannot be told is taken as out of
            // the tree: walked, once.
            const std::optional<std::string> real = real_path_of_directory(directory.fd, directory.path);
            if (real && reached_without_links(*real, *root_real_)) return false;
        }
        return true;
    }

private:
    const WalkOptions& options_;
    const std::optional<std::string> root_real_;
};

class Walker {
public:
    Walker(const std::string& root, const WalkOptions& options, LineSink& sink)
        : root_(root),
          options_(options),
          sink_(sink),
          format_(options.format),
          rules_(root, options),
          read_ahead_(plan_walk(options.masks, options.threads), rules_) {}

    void walk() { walk_listing(read_ahead_.take(read_ahead_.root(root_))); }

private:
    // One level: the directory's entries, each visited, each subdirectory
    // walked right after its own entry.
    void walk_listing(const ReadAhead::Listing& listing) {
        switch (listing.outcome()) {
            case ReadAhead::Outcome::kEntered: break;
            case ReadAhead::Outcome::kNotEntered: return;
            case ReadAhead::Outcome::kUnreadable:
                tell(ReadFailure::Kind::kDirectory, listing.directory(), listing.error());
                return;
        }
        if (!entered_.insert(listing.id()).second) {
            read_ahead_.drop(listing);
            return;
        }
        for (const EntryRecord& record : listing.records()) {
            if (record.error != 0) {
                tell(ReadFailure::Kind::kEntry, listing.directory() + "/" + record.entry.name, record.error);
                continue;
            }
            visit(listing.directory(), record);
            if (record.child) walk_listing(read_ahead_.take(record.child));
        }
        if (listing.cut_short() != 0) tell(ReadFailure::Kind::kCutShort, listing.directory(), listing.cut_short());
    }

    void visit(const std::string& directory, const EntryRecord& record) {
        if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) throw WalkStopped{};
        if (options_.counters != nullptr) count_one(options_.counters->entries);
        if (attr_matches(record.word, options_.masks)) {
            format_.format_into(line_, directory, record.entry.name);
            sink_.put_line(line_);
            if (options_.counters != nullptr) count_one(options_.counters->lines);
        }
    }

    void tell(ReadFailure::Kind kind, const std::string& path, int error) {
        if (options_.on_read_failure) options_.on_read_failure(ReadFailure{kind, path, error});
    }

    const std::string& root_;
    const WalkOptions& options_;
    LineSink& sink_;
    const LineFormat format_;
    std::string line_;
    const Rules rules_;
    std::unordered_set<DirectoryId, DirectoryIdHash> entered_;
    ReadAhead read_ahead_;
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink) {
    if (is_smb_path(root)) {
        walk_share(root, options, sink);
        return;
    }
    Walker walker(root, options, sink);
    walker.walk();
}

}  // namespace tavrik
