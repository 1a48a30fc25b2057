#include "listing/walk.h"

#include <sys/types.h>

#include <optional>
#include <vector>

#include "listing/attribute_prefetch.h"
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
        if ((wanted_ & kCostlyBits) != 0) {
            const unsigned workers = prefetch_workers_for(options.threads);
            if (workers > 0) prefetcher_.emplace(workers);
        }
    }

    void walk(const std::string& directory) {
        std::vector<DirectoryEntry> entries;
        if (!read_entries(directory, entries)) return;

        if (prefetcher_) {
            AttributePrefetcher::Batch batch(*prefetcher_, directory, entries, wanted_);
            for (std::size_t i = 0; i < entries.size(); ++i) visit(directory, entries[i], batch.word(i));
        } else {
            std::string path;
            for (const DirectoryEntry& entry : entries) {
                path.assign(directory).append("/").append(entry.name);
                visit(directory, entry, attribute_word(path, entry.name, entry.type, wanted_));
            }
        }
        path_.pop_back();
    }

private:
    // Reads the directory's entries, names beginning with "." left out, and
    // closes it again before its subdirectories are entered, so a deep tree
    // does not hold one descriptor per level. False when the directory
    // cannot be read or is already on the path from the root (a link loop);
    // otherwise the directory has been pushed onto that path.
    bool read_entries(const std::string& directory, std::vector<DirectoryEntry>& entries) {
        DirectoryStream stream;
        if (stream.open(directory) != 0) return false;
        for (const DirectoryId& ancestor : path_) {
            if (ancestor.device == stream.device() && ancestor.inode == stream.inode()) return false;
        }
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
            format_.format_into(line_, directory, entry.name);
            last_line_ = line_;
            sink_.put_line(last_line_);
            if (options_.counters != nullptr) options_.counters->lines.fetch_add(1, std::memory_order_relaxed);
        }
        if ((word & faDirectory) != 0) walk(directory + "/" + entry.name);
    }

    const WalkOptions& options_;
    LineSink& sink_;
    std::string& last_line_;
    const LineFormat format_;
    const std::uint32_t wanted_;
    std::optional<AttributePrefetcher> prefetcher_;
    std::vector<DirectoryId> path_;  // the directories from the root down to the current one
    std::string line_;
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink, std::string& last_line) {
    Walker walker(options, sink, last_line);
    walker.walk(root);
}

}  // namespace tavrik
