#include "listing/walk.h"

#include <sys/types.h>

#include <optional>
#include <vector>

#include "listing/read_ahead.h"
#include "listing/line_sink.h"
#include "runtime/attribute_word.h"
#include "runtime/directory_stream.h"
#include "runtime/format.h"

namespace tavrik {
namespace {

// Bits whose value costs a system call per entry: ReadOnly a stat, Hidden
// and System the user.DOSATTRIB read.
constexpr std::uint32_t kCostlyBits = faReadOnly | faHidden | faSysFile;

struct DirectoryId {
    dev_t device;
    ino_t inode;
};

class Walker {
public:
    Walker(const WalkOptions& options, LineSink& sink, std::string& last_line)
        : options_(options),
          sink_(sink),
          last_line_(last_line),
          format_(options.format),
          // The Directory bit is always needed: it decides the descent.
          wanted_(decisive_bits(options.masks) | faDirectory) {
        // Workers pay off where every entry costs a system call; otherwise
        // the directory itself tells all and one thread is fastest.
        if ((wanted_ & kCostlyBits) != 0) {
            const unsigned workers = read_ahead_workers_for(options.threads);
            if (workers > 0) read_ahead_.emplace(workers, wanted_);
        }
    }

    void walk(const std::string& root) {
        if (read_ahead_) {
            walk_listing(read_ahead_->start(root));
        } else {
            walk_directory(root);
        }
    }

private:
    // One level on the walk's own thread.
    void walk_directory(const std::string& directory) {
        std::vector<DirectoryEntry> entries;
        if (!read_entries(directory, entries)) return;
        std::string path;
        for (const DirectoryEntry& entry : entries) {
            path.assign(directory).append("/").append(entry.name);
            const std::uint32_t word = attribute_word(path, entry.name, entry.type, wanted_);
            visit(directory, entry, word);
            if ((word & faDirectory) != 0) walk_directory(directory + "/" + entry.name);
        }
        path_.pop_back();
    }

    // One level from the listings read ahead.
    void walk_listing(const ReadAhead::JobPtr& job) {
        ReadAhead& read_ahead = *read_ahead_;
        const ReadAhead::Listing& listing = read_ahead.take(job);
        if (listing.error != 0 || on_path(listing.device, listing.inode)) {
            read_ahead.release(*job);
            return;
        }
        read_ahead.queue_children(*job);
        path_.push_back({listing.device, listing.inode});
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            visit(listing.directory, listing.entries[i], listing.words[i]);
            if ((listing.words[i] & faDirectory) != 0) walk_listing(read_ahead.next_child(*job));
        }
        path_.pop_back();
        read_ahead.release(*job);
    }

    bool on_path(dev_t device, ino_t inode) const {
        for (const DirectoryId& ancestor : path_) {
            if (ancestor.device == device && ancestor.inode == inode) return true;
        }
        return false;
    }

    // Reads the directory's entries, names beginning with "." left out, and
    // closes it again before its subdirectories are entered, so a deep tree
    // does not hold one descriptor per level (the listings read ahead do
    // the same). False when the directory
    // cannot be read or is already on the path from the root (a link loop);
    // otherwise the directory has been pushed onto that path.
    bool read_entries(const std::string& directory, std::vector<DirectoryEntry>& entries) {
        DirectoryStream stream;
        if (stream.open(directory) != 0 || on_path(stream.device(), stream.inode())) return false;
        DirectoryEntry entry;
        while (stream.next(entry)) {
            if (!entry.name.empty() && entry.name[0] == '.') continue;
            entries.push_back(entry);
        }
        // A failure in the middle ends the directory as if it had no more
        // entries; what was read stays.
        path_.push_back({stream.device(), stream.inode()});
        return true;
    }

    void visit(const std::string& directory, const DirectoryEntry& entry, std::uint32_t word) {
        if (options_.counters != nullptr) options_.counters->entries.fetch_add(1, std::memory_order_relaxed);
        if (attr_matches(word, options_.masks)) {
            // Made straight into last_line: it holds every line the moment
            // it is made, and the sink takes it from there.
            format_.format_into(last_line_, directory, entry.name);
            sink_.put_line(last_line_);
            if (options_.counters != nullptr) options_.counters->lines.fetch_add(1, std::memory_order_relaxed);
        }
    }

    const WalkOptions& options_;
    LineSink& sink_;
    std::string& last_line_;
    const LineFormat format_;
    const std::uint32_t wanted_;
    std::optional<ReadAhead> read_ahead_;
    std::vector<DirectoryId> path_;  // the directories from the root down to the current one
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink, std::string& last_line) {
    Walker walker(options, sink, last_line);
    walker.walk(root);
}

}  // namespace tavrik
