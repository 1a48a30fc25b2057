#include "listing/walk.h"

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "listing/directory_id_set.h"
#include "listing/directory_source.h"
#include "listing/entry_line.h"
#include "listing/entry_order.h"
#include "listing/line_sink.h"
#include "listing/read_ahead.h"
#include "listing/walk_plan.h"
#include "runtime/attribute_word.h"
#include "runtime/format.h"
#include "runtime/real_path.h"

namespace tavrik {
namespace {

// The walk's thread is the counters' only writer: a plain store is enough
// for a reader elsewhere, and cheaper than a locked increment per entry.
void count_one(std::atomic<std::uint64_t>& counter) noexcept {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// True when `real` is `root` or lies below it through names the walk does
// not pass over: any, with `dot_names`, else those that do not begin with
// "." (both real paths).
bool reached_without_links(std::string_view real, std::string_view root, bool dot_names) {
    if (real == root) return true;
    const std::string_view prefix = root == "/" ? std::string_view{} : root;
    if (real.size() <= prefix.size() + 1 || real.substr(0, prefix.size()) != prefix || real[prefix.size()] != '/')
        return false;
    if (dot_names) return true;
    for (std::size_t at = prefix.size(); at != std::string_view::npos; at = real.find('/', at + 1)) {
        if (at + 1 < real.size() && real[at + 1] == '.') return false;
    }
    return true;
}

// The read-ahead's budget in entries: where details ride beside each record
// (the lister's fields), fewer, so that it holds about as many bytes.
std::size_t entries_ahead(const WalkOptions& options) noexcept {
    const bool details = options.line_maker != nullptr && options.line_maker->needs().any_details();
    // A record with its name: the budget's own reckoning (directory_source.h).
    constexpr std::size_t kRecordBytes = 100;
    if (!details) return WalkRules::kEntriesAhead;
    return WalkRules::kEntriesAhead * kRecordBytes / (kRecordBytes + sizeof(EntryDetails));
}

// The rules that depend on a directory alone, not on the walk's order:
// those every source applies, and the local read-ahead's own.
class Rules final : public ReadRules {
public:
    Rules(const std::string& root, const WalkOptions& options)
        : options_(options),
          walk_{options.max_depth, options.dot_names, entries_ahead(options), options.stop},
          root_real_(options.follow_links ? real_path(root) : std::nullopt) {}

    const WalkRules& walk() const noexcept { return walk_; }

    bool descends(const EntryRecord& record, unsigned depth) const noexcept override {
        if ((record.word & faDirectory) == 0) return false;
        if (record.link && !options_.follow_links) return false;
        // An excluded name is not read ahead (the walk checks the paths).
        if (options_.selection != nullptr && options_.selection->excludes_name(record.entry.name.c_str())) return false;
        return walk_.lists_below(depth);
    }

    bool enters(const OpenedDirectory& directory) const override {
        if (directory.root) return true;
        if (options_.one_file_system && directory.id.device != directory.parent_device) return false;
        if (directory.via_link && root_real_) {
            // A target whose real path cannot be told is taken as out of
            // the tree: walked, once.
            const std::optional<std::string> real = real_path_of_directory(directory.fd);
            if (real && reached_without_links(*real, *root_real_, walk_.dot_names)) return false;
        }
        return true;
    }

private:
    const WalkOptions& options_;
    const WalkRules walk_;
    const std::optional<std::string> root_real_;
};

// Where the walk's listings come from: the caller's source where it names
// one, the local read-ahead for every other.
std::unique_ptr<DirectorySource> make_source(const std::string& root, const WalkOptions& options, const Rules& rules,
                                             const std::string& walk_path) {
    if (options.source) return options.source(root, rules.walk(), options);
    const FieldNeeds needs = options.line_maker != nullptr ? options.line_maker->needs() : FieldNeeds{};
    WalkPlan plan = plan_walk(options.masks, options.threads, needs);
    plan.sort_by_name = options.sort_by_name;
    return std::make_unique<ReadAhead>(plan, rules, rules.walk(), walk_path);
}

// One directory on the walk's path: its listing, the next record of the
// slice in hand, and where its parent's path ends in the walk's path.
struct Level {
    DirectoryListing listing;
    std::size_t next = 0;
    std::size_t parent_path_size = 0;
};

class Walker {
public:
    Walker(const std::string& root, const WalkOptions& options, LineSink& sink)
        : options_(options),
          sink_(sink),
          format_(options.format),
          rules_(root, options),
          path_(root),
          root_size_(root.size()),
          source_owned_(make_source(root, options, rules_, path_)),
          source_(*source_owned_) {}

    ~Walker() {
        // Deepest first: what a level holds may need its parent's.
        while (!levels_.empty()) leave();
    }

    void walk() {
        enter(source_.root(path_), 0);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            DirectoryListing& listing = level.listing;
            if (level.next == listing.records.size()) {
                if (listing.more) {
                    source_.next_slice(listing);
                    level.next = 0;
                    continue;
                }
                if (listing.cut_short != 0) tell(ReadFailure::Kind::kCutShort, path_, listing.cut_short);
                leave();
                continue;
            }
            const std::size_t index = level.next++;
            EntryRecord& record = listing.records[index];
            if (options_.selection != nullptr && excluded(record)) {
                record.child.reset();  // neither listed nor entered
                continue;
            }
            if (record.error != 0) {
                // Its match cannot be decided: no line; a directory's
                // subtree is still walked.
                tell_entry(record);
            } else {
                visit(record, listing.details.size() == listing.records.size() ? &listing.details[index] : nullptr);
            }
            if (record.child) {
                const std::size_t parent_path_size = path_.size();
                path_.append("/").append(record.entry.name);
                enter(std::move(record.child), parent_path_size);
            }
        }
    }

private:
    // Takes `directory` (its path in path_) onto the walk's path, or tells
    // why not and goes back to its parent's path.
    void enter(PendingDirectoryPtr directory, std::size_t parent_path_size) {
        Level& level = levels_.emplace_back();
        level.parent_path_size = parent_path_size;
        source_.take(std::move(directory), level.listing);
        DirectoryListing& listing = level.listing;
        switch (listing.outcome) {
            case DirectoryListing::Outcome::kEntered:
                if (entered_.insert(listing.id)) {
                    if (options_.counters != nullptr) count_one(options_.counters->directories);
                    if (options_.sort_by_name) take_sorted(source_, listing);
                    return;
                }
                source_.drop(listing);
                break;
            case DirectoryListing::Outcome::kNotEntered: break;
            case DirectoryListing::Outcome::kUnreadable:
                if (options_.counters != nullptr) count_one(options_.counters->unreadable);
                tell(ReadFailure::Kind::kDirectory, path_, listing.error);
                break;
        }
        leave();
    }

    // Releases the deepest level; the path is its parent's again.
    void leave() noexcept {
        source_.release(levels_.back().listing);
        path_.resize(levels_.back().parent_path_size);
        levels_.pop_back();
    }

    // Whether an exclude matches the entry's name or its path below the root.
    bool excluded(const EntryRecord& record) {
        const EntrySelection& selection = *options_.selection;
        if (selection.excludes_name(record.entry.name.c_str())) return true;
        if (!selection.any_path_excludes()) return false;
        relative_path(EntryView{path_, record.entry.name, root_size_, depth(), record, nullptr}, relative_);
        return selection.excludes_path(relative_.c_str());
    }

    // The depth of the deepest level's entries.
    unsigned depth() const noexcept { return static_cast<unsigned>(levels_.size()); }

    void visit(const EntryRecord& record, const EntryDetails* details) {
        rules_.walk().check_stop();
        if (options_.counters != nullptr) count_one(options_.counters->entries);
        if (attr_matches(record.word, options_.masks) &&
            (options_.selection == nullptr || options_.selection->lists(record.entry.name.c_str()))) {
            if (options_.line_maker != nullptr) {
                options_.line_maker->make_line(
                    line_, EntryView{path_, record.entry.name, root_size_, depth(), record, details});
                sink_.put_line(line_);
            } else {
                sink_.put_formatted(format_, path_, record.entry.name, line_);
            }
            if (options_.counters != nullptr) count_one(options_.counters->lines);
        }
    }

    void tell_entry(const EntryRecord& record) {
        if (!options_.on_read_failure) return;
        const std::size_t size = path_.size();
        path_.append("/").append(record.entry.name);
        try {
            tell(ReadFailure::Kind::kEntry, path_, record.error);
        } catch (...) {
            path_.resize(size);
            throw;
        }
        path_.resize(size);
    }

    void tell(ReadFailure::Kind kind, const std::string& path, int error) {
        if (options_.on_read_failure) options_.on_read_failure(ReadFailure{kind, path, error});
    }

    const WalkOptions& options_;
    LineSink& sink_;
    const LineFormat format_;
    std::string line_;
    const Rules rules_;
    DirectoryIdSet entered_;
    // The directory of the deepest level (the root as given, then "/" and a
    // name per level): the walk's only copy of its path.
    std::string path_;
    const std::size_t root_size_;
    std::string relative_;  // scratch for the excludes' paths
    const std::unique_ptr<DirectorySource> source_owned_;
    DirectorySource& source_;
    std::deque<Level> levels_;  // no copy of the whole stack as it grows
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink) {
    Walker walker(root, options, sink);
    walker.walk();
}

}  // namespace tavrik
