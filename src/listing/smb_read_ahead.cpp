/*
 * Lists the folders of an SMB share through helper processes and keeps listings ready ahead of the
 * walk. take() drives the work: it sends requests, polls the sockets and parses replies until the
 * wanted folder is done, while finish() queues the subfolders of each completed listing. Reading
 * ahead therefore advances only while take() runs. The jobs, the pending queue and the count of
 * entries read ahead are shared without a lock, so take() and drop() belong on one thread. When a
 * helper ends or breaks the protocol, helper_ended() deals with its unanswered folders.
 */
#include "listing/smb_read_ahead.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "listing/walk.h"
#include "runtime/exceptions.h"
#include "runtime/helper_process.h"
#include "runtime/smb_wire.h"
#include "runtime/write_all.h"

namespace tavrik {

// One folder's request and its answer. A job goes from kPending through kSent and kDone to kTaken,
// and falls back from kSent to kPending once if its helper ends. Cancelling is a mark beside the
// state, acted on by whichever step meets the job next.
struct SmbJob {
    enum class State : std::uint8_t { kPending, kSent, kDone, kTaken };
    std::string path;  // below the share
    unsigned depth = 0;
    State state = State::kPending;
    bool cancelled = false;
    bool wanted = false;  // the walk waits for it
    bool retried = false;
    std::uint64_t serial = 0;
    SmbListing listing;
};

// One helper's two byte queues. Bytes of out before out_at are already written and bytes of in
// before in_at already parsed, so partial writes and partial messages carry over between rounds.
struct SmbReadAhead::Helper {
    std::unique_ptr<HelperProcess> process;
    std::string out;
    std::size_t out_at = 0;
    std::string in;
    std::size_t in_at = 0;
    std::deque<SmbJobPtr> in_flight;  // answered in the order sent
    bool alive = true;
};

namespace {

using smb_wire::Kind;

constexpr const char* kHelperProgram = "tavrik-smb-helper";
// How often a wait looks at the stop flag: the user's Escape must not wait
// for a server that takes its 15 s to give up.
constexpr int kStopPollMs = 50;

// The helper loads libsmbclient.so.0, which Debian ships in the package of
// the same name.
std::string no_library_message() { return "smb:// paths need libsmbclient: install the Debian package libsmbclient"; }

}  // namespace

SmbReadAhead::SmbReadAhead(std::string root, const SmbUrl& url, const SmbLogin& login, unsigned helpers,
                           unsigned max_depth, const std::atomic<bool>* stop)
    : url_(url), max_depth_(max_depth), stop_(stop), root_(std::make_shared<SmbJob>()) {
    root_->path = url.path;
    root_->listing.directory = std::move(root);
    std::string login_frame;
    smb_wire::put_login(login_frame, smb_wire::LoginMessage{url.port, login, url.host, url.share});
    const std::string program = helper_program_path(kHelperProgram);
    // 0 stands for kDefaultHelpers, and the result is held between 1 and kMaxHelpers, so at least
    // one helper is started.
    const unsigned count = std::clamp(helpers == 0 ? kDefaultHelpers : helpers, 1u, kMaxHelpers);
    try {
        for (unsigned i = 0; i < count; ++i) start_helper(program, login_frame);
    } catch (...) {
        ::explicit_bzero(login_frame.data(), login_frame.size());
        // The destructor does not run when a constructor throws, so the helpers already started
        // are killed here, and the login bytes are wiped on this path too.
        for (const auto& helper : helpers_) helper->process->kill();
        throw;
    }
    ::explicit_bzero(login_frame.data(), login_frame.size());
    pending_.push_back(root_);
}

SmbReadAhead::~SmbReadAhead() {
    // All at once: each gets its signal before any is waited for.
    for (const auto& helper : helpers_) {
        if (helper->process) helper->process->kill();
    }
}

void SmbReadAhead::start_helper(const std::string& program, const std::string& login_frame) {
    auto helper = std::make_unique<Helper>();
    helper->process = std::make_unique<HelperProcess>(program);
    // The login is the first thing on an empty socket: far below its
    // buffer, so written at once, and never kept in a queue.
    helper->out = login_frame;
    helpers_.push_back(std::move(helper));
    Helper& added = *helpers_.back();
    while (added.out_at < added.out.size()) {
        const ssize_t wrote = ::write(added.process->fd(), added.out.data() + added.out_at, added.out.size() - added.out_at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;  // a helper that could not start: its socket is closed
        added.out_at += static_cast<std::size_t>(wrote);
    }
    ::explicit_bzero(added.out.data(), added.out.size());
    added.out.clear();
    added.out_at = 0;
}

SmbListing SmbReadAhead::take(const SmbJobPtr& job) {
    job->wanted = true;
    while (job->state != SmbJob::State::kDone) {
        if (fatal_ != 0) throw Exception(no_library_message());
        const bool any_alive = std::any_of(helpers_.begin(), helpers_.end(), [](const auto& h) { return h->alive; });
        if (!any_alive) {
            // Every helper ended without a word: nobody can list it.
            job->state = SmbJob::State::kDone;
            job->listing.error = EIO;
            break;
        }
        // Sending is inside the loop because a helper that ended may have put this very job back
        // to kPending; it then goes to another live helper.
        send_requests(job.get());
        if (job->state == SmbJob::State::kDone) break;
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw WalkStopped{};
        pump(*job);
    }
    // Tested again after the loop: once fatal_ is set, helper_ended() marks the unanswered jobs
    // done with EIO, and without this the walk would see an unreadable folder instead of the
    // message about the library.
    if (fatal_ != 0) throw Exception(no_library_message());
    job->state = SmbJob::State::kTaken;
    entries_ahead_ -= std::min(entries_ahead_, job->listing.records.size());
    // Requests for what comes next leave before the walk turns to this one.
    send_requests(nullptr);
    return std::move(job->listing);
}

void SmbReadAhead::send_requests(const SmbJob* wanted) {
    // The wanted folder passes over the queue, the entry budget and the kPipeline limit, and goes
    // to the live helper with the fewest unanswered requests: with 3, 1 and 2 in flight, the
    // second gets it.
    if (wanted != nullptr && wanted->state == SmbJob::State::kPending) {
        Helper* least = nullptr;
        for (const auto& helper : helpers_) {
            if (helper->alive && (least == nullptr || helper->in_flight.size() < least->in_flight.size()))
                least = helper.get();
        }
        const auto at = std::find_if(pending_.begin(), pending_.end(),
                                     [&](const SmbJobPtr& job) { return job.get() == wanted; });
        if (least != nullptr && at != pending_.end()) {
            const SmbJobPtr job = *at;
            pending_.erase(at);
            send_to(*least, job);
        }
    }
    for (const auto& helper : helpers_) {
        while (helper->alive && helper->in_flight.size() < kPipeline && !pending_.empty()) {
            const SmbJobPtr job = pending_.front();
            // cancel() leaves queued jobs where they are, so they are discarded here when they
            // reach the front.
            if (job->state != SmbJob::State::kPending || job->cancelled) {
                pending_.pop_front();
                continue;
            }
            // This returns rather than breaks because the budget is shared by all helpers. It
            // counts finished listings only, so answers to requests already sent can still carry
            // entries_ahead_ past kEntryBudget.
            if (entries_ahead_ >= kEntryBudget && !job->wanted) return;
            pending_.pop_front();
            if (!send_to(*helper, job)) break;
        }
    }
}

bool SmbReadAhead::send_to(Helper& helper, const SmbJobPtr& job) {
    job->serial = ++next_serial_;
    job->state = SmbJob::State::kSent;
    // The job joins in_flight before the first write, so that after a failed write helper_ended()
    // finds it there and queues it again or gives it up.
    helper.in_flight.push_back(job);
    smb_wire::Frame(helper.out, Kind::kList).u64(job->serial).text(job->path).finish();
    while (helper.out_at < helper.out.size()) {
        const ssize_t wrote =
            ::write(helper.process->fd(), helper.out.data() + helper.out_at, helper.out.size() - helper.out_at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno == EAGAIN) return true;  // the rest when poll says so
        if (wrote <= 0) {
            helper_ended(helper);
            return false;
        }
        helper.out_at += static_cast<std::size_t>(wrote);
    }
    helper.out.clear();
    helper.out_at = 0;
    return true;
}

void SmbReadAhead::pump(const SmbJob& wanted) {
    std::vector<pollfd> fds;
    std::vector<Helper*> owners;
    for (const auto& helper : helpers_) {
        if (!helper->alive) continue;
        // POLLOUT is asked for only while bytes are left to write: an idle socket is nearly always
        // writable, and poll() would return at once instead of waiting.
        const short events = static_cast<short>(POLLIN | (helper->out_at < helper->out.size() ? POLLOUT : 0));
        fds.push_back(pollfd{helper->process->fd(), events, 0});
        owners.push_back(helper.get());
    }
    const int ready = ::poll(fds.data(), fds.size(), kStopPollMs);
    if (ready <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        Helper& helper = *owners[i];
        if (!helper.alive) continue;
        if ((fds[i].revents & POLLOUT) != 0) {
            while (helper.out_at < helper.out.size()) {
                const ssize_t wrote = ::write(helper.process->fd(), helper.out.data() + helper.out_at,
                                              helper.out.size() - helper.out_at);
                if (wrote < 0 && (errno == EINTR)) continue;
                if (wrote < 0 && errno == EAGAIN) break;
                if (wrote <= 0) {
                    helper_ended(helper);
                    break;
                }
                helper.out_at += static_cast<std::size_t>(wrote);
            }
            if (helper.out_at == helper.out.size()) {
                helper.out.clear();
                helper.out_at = 0;
            }
        }
        if (helper.alive && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_from(helper);
        if (wanted.state == SmbJob::State::kDone) return;
    }
}

void SmbReadAhead::read_from(Helper& helper) {
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(helper.process->fd(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            helper_ended(helper);
            return;
        }
        helper.in.append(chunk, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof chunk) break;
    }
    while (helper.alive) {
        const std::optional<smb_wire::Message> message = smb_wire::next_message(helper.in, helper.in_at);
        if (!message) break;
        smb_wire::Fields fields(message->body);
        switch (message->kind) {
            case Kind::kEntry: {
                if (helper.in_flight.empty()) {
                    helper_ended(helper);
                    break;
                }
                SmbRecord record;
                record.id = fields.u64();
                record.word = fields.u32();
                record.directory = fields.u8() != 0;
                record.name = fields.text();
                if (!fields.ok()) {
                    helper_ended(helper);
                    break;
                }
                // Entries carry no serial: answers come in the order of the requests, so an entry
                // belongs to the front job. For a cancelled job it is parsed and discarded, which
                // keeps the stream in step.
                SmbJob& job = *helper.in_flight.front();
                if (!job.cancelled) job.listing.records.push_back(std::move(record));
                break;
            }
            case Kind::kEnd: {
                const std::uint64_t serial = fields.u64();
                const std::uint64_t id = fields.u64();
                const int open_error = fields.i32();
                const int read_error = fields.i32();
                if (!fields.ok() || helper.in_flight.empty() || helper.in_flight.front()->serial != serial) {
                    helper_ended(helper);
                    break;
                }
                finish(helper, id, open_error, read_error);
                break;
            }
            case Kind::kFatal:
                fatal_ = fields.u8();
                // fatal_ doubles as a flag, so a code of 0 becomes -1. It is set before
                // helper_ended(), which then fails the unanswered jobs instead of queueing them
                // again.
                if (fatal_ == 0) fatal_ = -1;
                helper_ended(helper);
                break;
            default: helper_ended(helper); break;
        }
    }
    // What was read is kept only from its first unread byte on.
    if (helper.in_at == helper.in.size()) {
        helper.in.clear();
        helper.in_at = 0;
    } else if (helper.in_at > (1u << 20)) {
        helper.in.erase(0, helper.in_at);
        helper.in_at = 0;
    }
}

void SmbReadAhead::finish(Helper& helper, std::uint64_t id, int open_error, int read_error) {
    const SmbJobPtr job = helper.in_flight.front();
    helper.in_flight.pop_front();
    job->state = SmbJob::State::kDone;
    job->listing.id = id;
    job->listing.error = open_error;
    job->listing.cut_short = read_error;
    if (job->cancelled) {
        job->listing.records.clear();
        return;
    }
    entries_ahead_ += job->listing.records.size();
    // The entries at depth d + 1 of a folder at depth d are descended into
    // while d + 2 <= max_depth: their own entries are still listed.
    if (max_depth_ != 0 && job->depth + 2 > max_depth_) return;
    // With max_depth_ 3, a job at depth 1 gets here (1 + 2 is not above 3) and one at depth 2 does
    // not; a max_depth_ of 0 sets no limit.
    std::vector<SmbJobPtr> children;
    for (SmbRecord& record : job->listing.records) {
        if (!record.directory) continue;
        auto child = std::make_shared<SmbJob>();
        // An empty path is the top of the share, where "a" stays "a"; below "docs" it becomes
        // "docs/a". Neither gets a leading slash.
        child->path = job->path.empty() ? record.name : job->path + "/" + record.name;
        child->listing.directory = job->listing.directory + "/" + record.name;
        child->depth = job->depth + 1;
        record.child = child;
        children.push_back(std::move(child));
    }
    // Children go to the front in listing order, which keeps requests depth first: a and b found
    // while x waits give a, b, x.
    pending_.insert(pending_.begin(), children.begin(), children.end());
}

void SmbReadAhead::helper_ended(Helper& helper) {
    if (!helper.alive) return;
    helper.alive = false;
    helper.process.reset();
    // Its folders go to another helper, once: a folder whose listing ends
    // a helper twice is one that cannot be read.
    while (!helper.in_flight.empty()) {
        // Jobs leave from the back and enter pending_ at the front, so A, B, C in flight are
        // queued as A, B, C again.
        const SmbJobPtr job = helper.in_flight.back();
        helper.in_flight.pop_back();
        // Entries of a half-finished answer must go, or the next helper's full answer would repeat
        // them.
        job->listing.records.clear();
        if (job->retried || fatal_ != 0) {
            job->state = SmbJob::State::kDone;
            job->listing.error = EIO;
        } else {
            job->retried = true;
            job->state = SmbJob::State::kPending;
            pending_.push_front(job);
        }
    }
}

void SmbReadAhead::drop(const std::vector<SmbRecord>& records) noexcept {
    for (const SmbRecord& record : records) {
        if (record.child) cancel(record.child);
    }
}

void SmbReadAhead::cancel(const SmbJobPtr& job) noexcept {
    // A loop, not a recursion: what was read ahead below may be deep.
    std::vector<SmbJobPtr> stack{job};
    while (!stack.empty()) {
        const SmbJobPtr current = std::move(stack.back());
        stack.pop_back();
        current->cancelled = true;
        // A pending job is discarded later by send_requests(), a sent one is emptied by finish(),
        // and a taken one has given its listing away. Only a finished listing has entries to
        // uncount and children to follow.
        if (current->state != SmbJob::State::kDone) continue;
        entries_ahead_ -= std::min(entries_ahead_, current->listing.records.size());
        for (SmbRecord& record : current->listing.records) {
            if (record.child) stack.push_back(std::move(record.child));
        }
        current->listing.records.clear();
    }
}

}  // namespace tavrik
