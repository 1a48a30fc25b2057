#include "listing/walk.h"

#include "listing/read_ahead.h"
#include "listing/line_sink.h"
#include "runtime/attribute_word.h"
#include "runtime/format.h"

namespace tavrik {
namespace {

// The walk's thread is the counters' only writer: a plain store is enough
// for a reader elsewhere, and cheaper than a locked increment per entry.
void count_one(std::atomic<std::uint64_t>& counter) noexcept {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

class Walker {
public:
    Walker(const std::string& root, const WalkOptions& options, LineSink& sink, std::string& last_line)
        : options_(options),
          sink_(sink),
          last_line_(last_line),
          format_(options.format),
          // The Directory bit is always needed: it decides the descent.
          wanted_(decisive_bits(options.masks) | faDirectory),
          // Workers pay off where every entry costs a system call (the read
          // of its DOS attributes, and for ReadOnly a stat); otherwise the
          // directory itself tells all and the walk's thread is fastest.
          read_ahead_(root, wants_dos_attributes(wanted_) ? read_ahead_workers_for(options.threads) : 0, wanted_) {}

    void walk() { walk_listing(read_ahead_.start()); }

private:
    // One level: the directory's entries (read ahead, or read now), each
    // visited, each subdirectory walked right after its own entry.
    void walk_listing(const ReadAhead::JobPtr& job) {
        const ReadAhead::Listing& listing = read_ahead_.take(job);
        switch (listing.outcome) {
            case ReadAhead::Outcome::kEnter: break;
            case ReadAhead::Outcome::kAlreadyWalked: read_ahead_.release(*job); return;
            case ReadAhead::Outcome::kUnreadable: {
                const std::string directory = listing.directory;
                const int error = listing.error;
                read_ahead_.release(*job);
                if (options_.on_unreadable) options_.on_unreadable(directory, error);
                return;
            }
        }
        std::size_t next_subdirectory = 0;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            visit(listing.directory, listing.entries[i], listing.words[i]);
            if ((listing.words[i] & faDirectory) != 0) walk_listing(listing.subdirectories[next_subdirectory++]);
        }
        read_ahead_.release(*job);
    }

    void visit(const std::string& directory, const DirectoryEntry& entry, std::uint32_t word) {
        if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) throw WalkStopped{};
        if (options_.counters != nullptr) count_one(options_.counters->entries);
        if (attr_matches(word, options_.masks)) {
            // Made straight into last_line: it holds every line the moment
            // it is made, and the sink takes it from there.
            format_.format_into(last_line_, directory, entry.name);
            sink_.put_line(last_line_);
            if (options_.counters != nullptr) count_one(options_.counters->lines);
        }
    }

    const WalkOptions& options_;
    LineSink& sink_;
    std::string& last_line_;
    const LineFormat format_;
    const std::uint32_t wanted_;
    ReadAhead read_ahead_;
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink, std::string& last_line) {
    Walker walker(root, options, sink, last_line);
    walker.walk();
}

}  // namespace tavrik
