// A share's folders for the walk (directory_source.h), read ahead in helper
// processes (tavrik-smb-helper, smb_helper.h): libsmbclient may not
// be used from two threads, so each helper is a process with a connection
// of its own, and the walk's process never loads the library.
//
// The same shape as the local read-ahead with processes in place of
// threads: helpers take whole folders, the next ones the walk will need
// first (a folder's subfolders go ahead of what waited before them, in
// their order), two at a time each so that none waits for a request while
// the walk is busy, and a folder the walk waits for goes ahead of all.
// Lines, order, messages and status are thus those of one connection.
//
// The walk's process has no thread for this: take() itself sends requests
// and reads answers (poll on the helpers' sockets) until the listing it
// needs is there; what arrives meanwhile waits in the socket buffers.
//
// A listing is one slice: libsmbclient fetches a whole folder before it
// hands over its first entry, so the helper holds it whole anyway. Beyond
// the listings the walk holds, at most the walk's entry budget is read
// ahead (WalkRules::entries_ahead); past that only what the walk waits for
// is asked for.
//
// Each entry's word is the server's six low bits, Directory from the entry
// and Hidden for a dot-name (listed only with dot_names); a folder's
// identity is the server's file id of what it resolves to (a link to a
// folder has its target's), so each is entered once.
//
// The login: when the share refuses it at the root, SmbAccess::ask may give
// another, and the helpers start again with it. The first helper is
// started by exec, the others are forked by a spawner with libsmbclient
// loaded (helper_spawner.h). Ending: the destructor kills the first helper
// and the spawner at once (SIGKILL; the spawner's helpers end with it) and
// leaves them to be reaped on a thread of their own (end_helpers); a
// helper also ends when its socket closes, and (PR_SET_PDEATHSIG) when the
// thread that started it ends. take() watches the walk's stop flag while it waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listing/directory_source.h"
#include "smb/smb_access.h"
#include "smb/smb_wire.h"

namespace tavrik {

struct SmbJob;
class HelperSpawner;
using SmbJobPtr = std::shared_ptr<SmbJob>;

class SmbReadAhead final : public DirectorySource {
public:
    // Requests each helper holds at once.
    static constexpr std::size_t kPipeline = 2;
    // Helpers at most, as for the local read-ahead's threads by hand.
    static constexpr unsigned kMaxHelpers = 64;
    // Helpers a walk starts with when the command names none: on a server
    // of the same machine or a near one, 8 connections keep the server's
    // processors busy (0.46x smbclient's time, where 4 took 0.71x and
    // 1 1.15x: bench/smb_bench.py, 2,220 entries, no added delay).
    static constexpr unsigned kFirstHelpers = 8;
    // A share's walk waits on round trips, not on processors: while the
    // answers are slow (the helper waited longer than kSlowAnswer for the
    // server on a folder, kSlowVotes times beyond fast ones) and the walk
    // waits for one, a helper starts for each folder queued that no
    // helper works on or is about to, at most doubling at once, up to
    // kMaxHelpers. So a near server keeps its few connections, and a far
    // one gets as many as its round trips and the tree's width need.
    // Listing a small folder takes four requests: well under a millisecond
    // on a server of the same machine (a few under load), four round trips
    // of 1 ms or more across a network.
    static constexpr std::chrono::milliseconds kSlowAnswer{4};
    static constexpr int kSlowVotes = 2;
    // A helper's first answer also carries its login (or is the early
    // login itself, add_helpers): about ten round trips, 8-16 ms on a
    // server of the same machine with eight helpers logging in at once,
    // 290 ms at 20 ms round trips. One that takes longer than this says on
    // its own that the server is far, so the walk need not wait a listing
    // more per helper to know it: an early login lets the next helpers log
    // in while the root is listed, and the root's answer lets them grow.
    static constexpr std::chrono::milliseconds kSlowFirstAnswer{50};

    // `helpers`: that many, or 0 to grow by latency (kFirstHelpers up to
    // kMaxHelpers). `rules`: the walk's (directory_source.h); with
    // dot_names the helpers list names beginning with "." too. `access` may
    // be null (the default login, nobody to ask). Helpers start with the
    // root.
    // With `details`, each listing carries the server's size and times of
    // its entries beside the records (directory_source.h).
    SmbReadAhead(const SmbAccess* access, unsigned helpers, const WalkRules& rules, bool details);
    ~SmbReadAhead() override;
    SmbReadAhead(const SmbReadAhead&) = delete;
    SmbReadAhead& operator=(const SmbReadAhead&) = delete;

    // A path that is no share's (smb_url.h) is a root that cannot be
    // listed (EINVAL). Starting the helpers may throw std::system_error.
    PendingDirectoryPtr root(const std::string& path) override;
    // Throws Exception when no helper can list at all (libsmbclient is not
    // installed), and WalkStopped when the stop flag is set while it waits.
    void take(PendingDirectoryPtr directory, DirectoryListing& out) override;
    void next_slice(DirectoryListing& listing) override;
    void drop(DirectoryListing& listing) noexcept override;
    void release(DirectoryListing& listing) noexcept override;

private:
    struct Helper;

    void start_helpers(const SmbLogin& login);
    // `early_login`: they log in at once (as a guest), not at their first folder.
    void add_helpers(std::size_t count, bool early_login);
    void grow_while_waiting();
    void note_answer(std::chrono::microseconds took, bool first) noexcept;
    void stop_helpers() noexcept;
    void wait_for(const SmbJobPtr& job);
    void send_requests(const SmbJobPtr& wanted);
    bool send_to(Helper& helper, const SmbJobPtr& job);
    bool send_queued(Helper& helper);
    void pump(const SmbJob& wanted);
    void read_from(Helper& helper);
    void finish(Helper& helper, std::uint64_t id, int open_error, int read_error);
    // `on_its_own`: the helper closed its socket (it exited or was
    // killed by something not of ours); otherwise the walk ends it.
    void helper_ended(Helper& helper, bool on_its_own);
    void give_up_on_server() noexcept;
    void let_go(std::vector<EntryRecord>& records) noexcept;

    const SmbAccess* const access_;
    const unsigned max_helpers_;
    const unsigned first_helpers_;
    std::string program_;
    // Who the helpers log in as, for those started later; wiped at the end.
    SmbLogin login_;
    const WalkRules rules_;
    const bool details_;
    std::optional<SmbUrl> url_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    // Forks the helpers after the first (helper_spawner.h); made when needed.
    std::unique_ptr<HelperSpawner> spawner_;
    std::deque<SmbJobPtr> pending_;
    std::size_t entries_ahead_ = 0;
    std::uint64_t next_serial_ = 0;
    std::uint64_t next_unknown_id_ = 0;
    // The next space of file ids apart from the share's (a host's share, a
    // DFS link's folder).
    std::uint64_t next_id_space_;
    // Why no helper can list, once one said so, in the library's words.
    std::optional<smb_wire::Fatal> fatal_;
    std::string fatal_detail_;
    // How the last helper that ended on its own ended (waitpid's status):
    // when none is left, that is what the user is told.
    std::optional<int> last_end_status_;
    // A call timed out: the server is taken as not answering.
    bool not_answering_ = false;
    // A folder has been listed: the server was there.
    bool listed_any_ = false;
    // Slow answers beyond fast ones (note_answer).
    int slow_votes_ = 0;
    // A listing has been answered: the root's, at first.
    bool root_answered_ = false;
    // Helpers were added on the early logins' word, before the root's answer.
    bool batch_ahead_ = false;
};

}  // namespace tavrik
