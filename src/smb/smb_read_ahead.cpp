#include "smb/smb_read_ahead.h"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "listing/walk.h"
#include "runtime/attribute_word.h"
#include "runtime/error_codes.h"
#include "runtime/exceptions.h"
#include "runtime/platform_text.h"
#include "smb/helper_process.h"
#include "smb/smb_wire.h"

namespace tavrik {

struct SmbJob final : PendingDirectory {
    enum class State : std::uint8_t { kPending, kSent, kDone, kTaken };
    std::string path;  // below the share; let go once its children have theirs
    unsigned depth = 0;
    State state = State::kPending;
    bool cancelled = false;  // the walk will not take it
    bool retried = false;
    std::uint64_t serial = 0;  // of the request that answers it
    int error = 0;
    int cut_short = 0;
    DirectoryId id;
    std::vector<EntryRecord> records;
};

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
// Identities: a share's folders by the server's file id; a folder the
// server gives none for by a number of its own, never met twice.
constexpr std::uint64_t kServerFileId = 1;
constexpr std::uint64_t kNoFileId = 2;
// A walk of a host: each share's file ids apart from every other's (two
// shares of one folder are two trees, as a Windows client sees them).
constexpr std::uint64_t kFirstShareFileIds = 3;

// The helper loads libsmbclient.so.0, which Debian ships in the package of
// the same name.
std::string no_library_message() {
    return platform_text("smb:// paths need libsmbclient: install the Debian package libsmbclient");
}

bool refused(int error) noexcept { return error == EACCES || error == EPERM; }

}  // namespace

SmbReadAhead::SmbReadAhead(const SmbAccess* access, unsigned helpers, const WalkRules& rules)
    : access_(access),
      helper_count_(std::clamp(helpers == 0 ? kDefaultHelpers : helpers, 1u, kMaxHelpers)),
      rules_(rules) {}

SmbReadAhead::~SmbReadAhead() { stop_helpers(); }

PendingDirectoryPtr SmbReadAhead::root(const std::string& path) {
    auto job = std::make_shared<SmbJob>();
    url_ = parse_smb_url(path);
    if (!url_) {
        job->state = SmbJob::State::kDone;
        job->error = EINVAL;
        return job;
    }
    job->path = url_->path;
    start_helpers(access_ != nullptr ? access_->login : default_smb_login());
    pending_.push_back(job);
    return job;
}

void SmbReadAhead::start_helpers(const SmbLogin& login) {
    std::string login_frame;
    smb_wire::put_login(login_frame,
                        smb_wire::LoginMessage{url_->port, rules_.dot_names, login, url_->host, url_->share});
    const std::string program = helper_program_path(kHelperProgram);
    // A broken installation says what is missing rather than failing each
    // folder with an I/O error.
    if (::access(program.c_str(), X_OK) != 0)
        throw Exception(program + ": " + in_out_error_message(chdir_error_code_from_errno(errno)));
    try {
        for (unsigned i = 0; i < helper_count_; ++i) {
            auto helper = std::make_unique<Helper>();
            helper->process = std::make_unique<HelperProcess>(program);
            // The login is the first thing on an empty socket, far below
            // its buffer: written at once, and never kept in a queue.
            std::size_t written = 0;
            while (written < login_frame.size()) {
                const ssize_t wrote =
                    ::write(helper->process->fd(), login_frame.data() + written, login_frame.size() - written);
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) break;  // a helper that could not start: read as ended
                written += static_cast<std::size_t>(wrote);
            }
            helpers_.push_back(std::move(helper));
        }
    } catch (...) {
        ::explicit_bzero(login_frame.data(), login_frame.size());
        stop_helpers();
        throw;
    }
    ::explicit_bzero(login_frame.data(), login_frame.size());
}

void SmbReadAhead::stop_helpers() noexcept {
    // All at once: each gets its signal before any is waited for.
    for (const auto& helper : helpers_) {
        if (helper->process) helper->process->kill();
    }
    helpers_.clear();
}

void SmbReadAhead::take(PendingDirectoryPtr directory, DirectoryListing& out) {
    const SmbJobPtr job = std::static_pointer_cast<SmbJob>(std::move(directory));
    wait_for(job);
    if (job->depth == 0 && refused(job->error) && access_ != nullptr && access_->ask) {
        // The root refused the login: the helpers start again with another
        // for as long as one is given.
        SmbLogin login = access_->login;
        while (refused(job->error)) {
            std::optional<SmbLogin> next = access_->ask(*url_, login, rules_.stop);
            rules_.check_stop();
            if (!next) break;
            login = std::move(*next);
            stop_helpers();
            pending_.clear();
            job->state = SmbJob::State::kPending;
            job->error = 0;
            job->retried = false;
            start_helpers(login);
            pending_.push_back(job);
            wait_for(job);
        }
    }
    job->state = SmbJob::State::kTaken;
    entries_ahead_ -= std::min(entries_ahead_, job->records.size());
    out.outcome = job->error != 0 ? DirectoryListing::Outcome::kUnreadable : DirectoryListing::Outcome::kEntered;
    out.error = job->error;
    out.id = job->id;
    out.records = std::move(job->records);
    out.more = false;
    out.cut_short = job->cut_short;
    out.directory = job;
    // Requests for what comes next leave before the walk turns to this one.
    send_requests(nullptr);
}

void SmbReadAhead::wait_for(const SmbJobPtr& job) {
    while (job->state != SmbJob::State::kDone) {
        if (fatal_ != 0) throw Exception(no_library_message());
        if (std::none_of(helpers_.begin(), helpers_.end(), [](const auto& h) { return h->alive; })) {
            // Every helper ended without a word: nobody can list it.
            job->state = SmbJob::State::kDone;
            job->error = EIO;
            break;
        }
        send_requests(job);
        if (job->state == SmbJob::State::kDone) break;
        rules_.check_stop();
        pump(*job);
    }
    if (fatal_ != 0) throw Exception(no_library_message());
}

void SmbReadAhead::next_slice(DirectoryListing& listing) {
    // One slice per listing: nothing follows.
    listing.records.clear();
    listing.more = false;
}

void SmbReadAhead::drop(DirectoryListing& listing) noexcept { let_go(listing.records); }

void SmbReadAhead::release(DirectoryListing& listing) noexcept {
    let_go(listing.records);
    listing = DirectoryListing{};
}

void SmbReadAhead::let_go(std::vector<EntryRecord>& records) noexcept {
    // A loop, not a recursion, and no nested destructors: what was read
    // ahead below may be deep.
    std::vector<SmbJobPtr> stack;
    for (EntryRecord& record : records) {
        if (record.child) stack.push_back(std::static_pointer_cast<SmbJob>(std::move(record.child)));
    }
    records.clear();
    while (!stack.empty()) {
        const SmbJobPtr job = std::move(stack.back());
        stack.pop_back();
        job->cancelled = true;
        if (job->state != SmbJob::State::kDone) continue;
        entries_ahead_ -= std::min(entries_ahead_, job->records.size());
        for (EntryRecord& record : job->records) {
            if (record.child) stack.push_back(std::static_pointer_cast<SmbJob>(std::move(record.child)));
        }
        job->records.clear();
    }
}

void SmbReadAhead::send_requests(const SmbJobPtr& wanted) {
    if (wanted && wanted->state == SmbJob::State::kPending) {
        Helper* least = nullptr;
        for (const auto& helper : helpers_) {
            if (helper->alive && (least == nullptr || helper->in_flight.size() < least->in_flight.size()))
                least = helper.get();
        }
        const auto at =
            std::find_if(pending_.begin(), pending_.end(), [&](const SmbJobPtr& job) { return job == wanted; });
        if (least != nullptr && at != pending_.end()) {
            const SmbJobPtr job = *at;
            pending_.erase(at);
            send_to(*least, job);
        }
    }
    for (const auto& helper : helpers_) {
        while (helper->alive && helper->in_flight.size() < kPipeline && !pending_.empty()) {
            const SmbJobPtr job = pending_.front();
            if (job->state != SmbJob::State::kPending || job->cancelled) {
                pending_.pop_front();
                continue;
            }
            if (entries_ahead_ >= rules_.entries_ahead) return;
            pending_.pop_front();
            if (!send_to(*helper, job)) break;
        }
    }
}

bool SmbReadAhead::send_to(Helper& helper, const SmbJobPtr& job) {
    job->serial = ++next_serial_;
    job->state = SmbJob::State::kSent;
    helper.in_flight.push_back(job);
    smb_wire::Frame(helper.out, Kind::kList).u64(job->serial).text(job->path).finish();
    while (helper.out_at < helper.out.size()) {
        const ssize_t wrote =
            ::write(helper.process->fd(), helper.out.data() + helper.out_at, helper.out.size() - helper.out_at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno == EAGAIN) return true;  // the rest when poll says so
        if (wrote <= 0) {
            // What it said before it went (why it cannot list) comes first.
            read_from(helper);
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
                const ssize_t wrote =
                    ::write(helper.process->fd(), helper.out.data() + helper.out_at, helper.out.size() - helper.out_at);
                if (wrote < 0 && (errno == EINTR)) continue;
                if (wrote < 0 && errno == EAGAIN) break;
                if (wrote <= 0) {
                    read_from(helper);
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
                static_cast<void>(fields.u64());  // the entry's file id: a folder's own comes with its end
                const std::uint32_t word = fields.u32();
                const bool directory = fields.u8() != 0;
                const std::string_view name = fields.text();
                if (!fields.ok()) {
                    helper_ended(helper);
                    break;
                }
                SmbJob& job = *helper.in_flight.front();
                if (job.cancelled) break;
                EntryRecord& record = job.records.emplace_back();
                record.entry.name = name;
                record.entry.type = directory ? DT_DIR : DT_REG;
                // Directory from the entry, the other bits the server's.
                record.word = directory ? (word | faDirectory) : (word & ~faDirectory);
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
    job->id = id != 0 ? DirectoryId{file_ids_of(job->path), id} : DirectoryId{kNoFileId, ++next_unknown_id_};
    job->error = open_error;
    job->cut_short = read_error;
    if (job->cancelled) {
        job->records.clear();
        return;
    }
    entries_ahead_ += job->records.size();
    if (rules_.lists_below(job->depth)) {
        std::vector<SmbJobPtr> children;
        for (EntryRecord& record : job->records) {
            if (record.entry.type != DT_DIR) continue;
            auto child = std::make_shared<SmbJob>();
            child->path = job->path.empty() ? record.entry.name : job->path + "/" + record.entry.name;
            child->depth = job->depth + 1;
            record.child = child;
            children.push_back(std::move(child));
        }
        pending_.insert(pending_.begin(), children.begin(), children.end());
    }
    // Its children have their paths: a chain of folders keeps one path
    // per folder waiting, not one per folder on the walk's path.
    std::string().swap(job->path);
}

std::uint64_t SmbReadAhead::file_ids_of(const std::string& path) {
    if (!url_->share.empty()) return kServerFileId;
    const std::string share = path.substr(0, path.find('/'));
    return share_file_ids_.try_emplace(share, kFirstShareFileIds + share_file_ids_.size()).first->second;
}

void SmbReadAhead::helper_ended(Helper& helper) {
    if (!helper.alive) return;
    helper.alive = false;
    helper.process.reset();
    // Its folders go to another helper, once: a folder whose listing ends
    // a helper twice is one that cannot be read.
    while (!helper.in_flight.empty()) {
        const SmbJobPtr job = helper.in_flight.back();
        helper.in_flight.pop_back();
        job->records.clear();
        if (job->retried || fatal_ != 0) {
            job->state = SmbJob::State::kDone;
            job->error = EIO;
        } else {
            job->retried = true;
            job->state = SmbJob::State::kPending;
            pending_.push_front(job);
        }
    }
}

}  // namespace tavrik
