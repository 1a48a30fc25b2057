// Reading a share's folders ahead of the walk, in helper processes
// (runtime/helper_process.h, tavrik-smb-helper): libsmbclient may not be
// used from two threads, so each helper is a process with a connection of
// its own, and the walk's process never loads the library.
//
// The same shape as the local read-ahead (read_ahead.h): the walk asks for
// the root's job, every other folder is the child job of an entry the walk
// descends into, and take() hands over a folder's listing, complete, in the
// server's order (names beginning with "." left out). Helpers take whole
// folders, the next ones the walk will need first (a folder's subfolders
// go ahead of what waited before them, in their order), two at a time each
// so that none waits for a request while the walk is busy; a folder the
// walk waits for goes ahead of all. Lines, order, messages and status are
// thus those of one connection.
//
// The walk's process has no thread for this: take() itself sends requests
// and reads answers (poll on the helpers' sockets) until the listing it
// needs is there, so what arrives meanwhile waits in the socket buffers.
//
// Memory: at most kEntryBudget entries are read ahead beyond the listings
// the walk holds; beyond that only what the walk waits for is requested.
//
// Ending: the destructor kills every helper at once (SIGKILL), then reaps
// them; a helper also ends when its socket closes or, through
// PR_SET_PDEATHSIG, when the thread that started it ends. take() watches the
// walk's stop flag while it waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/smb_login.h"
#include "runtime/smb_url.h"

namespace tavrik {

class HelperProcess;
struct SmbJob;
using SmbJobPtr = std::shared_ptr<SmbJob>;

// One entry of a share's folder.
struct SmbRecord {
    std::string name;        // the server's bytes
    std::uint32_t word = 0;  // the server's six low bits
    bool directory = false;
    std::uint64_t id = 0;  // the server's file id (what a link resolves to)
    SmbJobPtr child;       // the folder to walk below it, or none
};

struct SmbListing {
    std::string directory;  // the folder as the lines name it
    int error = 0;          // errno: it could not be listed at all
    int cut_short = 0;      // errno: the listing ended part-way
    std::uint64_t id = 0;   // its file id (0: unknown)
    std::vector<SmbRecord> records;
};

class SmbReadAhead {
public:
    // Entries read ahead of the walk at most (a few megabytes).
    static constexpr std::size_t kEntryBudget = 1u << 16;
    // Requests each helper holds at once.
    static constexpr std::size_t kPipeline = 2;
    // Helpers at most, as for the local read-ahead's threads by hand.
    static constexpr unsigned kMaxHelpers = 64;
    // Helpers when the command names none: a share's walk waits on round
    // trips, not on processors, and 8 connections cover a network's
    // latency without weighing on the server.
    static constexpr unsigned kDefaultHelpers = 8;

    // `root` is the folder as the lines name it (the path as given, one
    // trailing "/" cut); entries at depth `max_depth` are not descended
    // into (0: no limit). Starts the helpers (std::system_error when it
    // cannot) and hands each the login.
    SmbReadAhead(std::string root, const SmbUrl& url, const SmbLogin& login, unsigned helpers, unsigned max_depth,
                 const std::atomic<bool>* stop);
    ~SmbReadAhead();
    SmbReadAhead(const SmbReadAhead&) = delete;
    SmbReadAhead& operator=(const SmbReadAhead&) = delete;

    SmbJobPtr root() const { return root_; }

    // The job's listing, complete (records moved out of the job). Throws
    // Exception when no helper can list at all (libsmbclient missing), and
    // WalkStopped when the stop flag is set while it waits.
    SmbListing take(const SmbJobPtr& job);

    // The walk does not walk below these records: their folders are not read.
    void drop(const std::vector<SmbRecord>& records) noexcept;

private:
    struct Helper;

    void start_helper(const std::string& program, const std::string& login_frame);
    void send_requests(const SmbJob* wanted);
    bool send_to(Helper& helper, const SmbJobPtr& job);
    void pump(const SmbJob& wanted);
    void read_from(Helper& helper);
    void finish(Helper& helper, std::uint64_t id, int open_error, int read_error);
    void helper_ended(Helper& helper);
    void fail_everything_waiting(int error);
    void cancel(const SmbJobPtr& job) noexcept;

    const SmbUrl url_;
    const unsigned max_depth_;
    const std::atomic<bool>* const stop_;
    SmbJobPtr root_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::deque<SmbJobPtr> pending_;
    std::size_t entries_ahead_ = 0;
    std::uint64_t next_serial_ = 0;
    // Why no helper can list, once one said so (smb_wire::Fatal), or 0.
    int fatal_ = 0;
};

}  // namespace tavrik
