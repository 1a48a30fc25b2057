/*
 * Lists a share's tree depth-first, a folder's line before its contents. walk_share rejects a root
 * that does not parse; walk() then lists the root, again with another login while it is refused
 * and one is offered, and walk_from goes on from that listing with a stack in place of recursion.
 * One read-ahead object supplies the listings, and a child's is taken only after the child's own
 * entry was visited. The set of entered ids lasts for the whole walk.
 */
#include "listing/smb_walk.h"

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "listing/line_sink.h"
#include "listing/smb_access.h"
#include "listing/smb_read_ahead.h"
#include "runtime/format.h"

namespace tavrik {

// Without a ticket the login keeps the kind SmbLogin starts with.
SmbLogin default_smb_login() {
    SmbLogin login;
    if (has_kerberos_ticket()) login.kind = SmbLogin::Kind::kKerberos;
    return login;
}

namespace {

// Only these two errors can lead to a question for another login; ENOENT, say, is reported as it
// is.
bool refused(int error) noexcept { return error == EACCES || error == EPERM; }

// A separate load and store loses no count only while a single thread writes the counter.
void count_one(std::atomic<std::uint64_t>& counter) noexcept {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

class ShareWalker {
public:
    // `root` and `options` are kept by reference and must outlive the walker.
    ShareWalker(const std::string& root, SmbUrl url, const WalkOptions& options, LineSink& sink)
        : root_(root), url_(std::move(url)), options_(options), sink_(sink), format_(options.format) {}

    void walk() {
        SmbLogin login = options_.smb != nullptr ? options_.smb->login : default_smb_login();
        SmbListing root_listing;
        for (;;) {
            read_ahead_.reset();
            read_ahead_.emplace(root_, url_, login, options_.threads, options_.max_depth, options_.stop);
            root_listing = read_ahead_->take(read_ahead_->root());
            // Leaves the loop with a failed listing too: enter() reports its error, so a refusal
            // that ends here is told once.
            if (!refused(root_listing.error) || options_.smb == nullptr || !options_.smb->ask) break;
            std::optional<SmbLogin> next = options_.smb->ask(url_, login);
            if (!next) break;
            login = std::move(*next);
        }
        walk_from(std::move(root_listing));
    }

private:
    struct Level {
        SmbListing listing;
        std::size_t next = 0;
    };

    // Pre-order without recursion: a stack of the folders on the walk's
    // path, each with the entry it goes on from.
    void walk_from(SmbListing root) {
        std::vector<Level> path;
        enter(std::move(root), path);
        while (!path.empty()) {
            Level& level = path.back();
            // An empty folder ends here at once. A cut-short read is told after the entries that
            // did arrive were visited.
            if (level.next == level.listing.records.size()) {
                if (level.listing.cut_short != 0)
                    tell(ReadFailure::Kind::kCutShort, level.listing.directory, level.listing.cut_short);
                path.pop_back();
                continue;
            }
            // Advanced before the descent, so that the walk comes back to the entry after this
            // one.
            const SmbRecord& record = level.listing.records[level.next++];
            visit(level.listing.directory, record);
            if (record.child) {
                SmbListing child = read_ahead_->take(record.child);
                enter(std::move(child), path);  // may move `path`'s storage: `level` is not used after
            }
        }
    }

    void enter(SmbListing listing, std::vector<Level>& path) {
        // Nothing is pushed, so the walk goes on with the parent's next entry, or ends if this was
        // the root.
        if (listing.error != 0) {
            tell(ReadFailure::Kind::kDirectory, listing.directory, listing.error);
            return;
        }
        // An id of 0 is never taken for a repeat. Of two links to a folder with id 42, the second
        // fails to insert and its records are dropped, though its line may already be out.
        if (listing.id != 0 && !entered_.insert(listing.id).second) {
            read_ahead_->drop(listing.records);
            return;
        }
        path.push_back(Level{std::move(listing), 0});
    }

    void visit(const std::string& directory, const SmbRecord& record) {
        // Tested before the counting and the output, so an entry met after the stop leaves neither
        // count nor line.
        if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) throw WalkStopped{};
        if (options_.counters != nullptr) count_one(options_.counters->entries);
        if (attr_matches(record.word, options_.masks)) {
            format_.format_into(line_, directory, record.name);
            sink_.put_line(line_);
            if (options_.counters != nullptr) count_one(options_.counters->lines);
        }
    }

    void tell(ReadFailure::Kind kind, const std::string& path, int error) {
        if (options_.on_read_failure) options_.on_read_failure(ReadFailure{kind, path, error});
    }

    const std::string& root_;
    const SmbUrl url_;
    const WalkOptions& options_;
    LineSink& sink_;
    const LineFormat format_;
    std::string line_;
    std::unordered_set<std::uint64_t> entered_;
    std::optional<SmbReadAhead> read_ahead_;
};

}  // namespace

void walk_share(const std::string& root, const WalkOptions& options, LineSink& sink) {
    std::optional<SmbUrl> url = parse_smb_url(root);
    if (!url) {
        if (options.on_read_failure) options.on_read_failure(ReadFailure{ReadFailure::Kind::kDirectory, root, EINVAL});
        return;
    }
    ShareWalker walker(root, std::move(*url), options, sink);
    walker.walk();
}

}  // namespace tavrik
