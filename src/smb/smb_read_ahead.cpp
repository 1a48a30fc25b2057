#include "smb/smb_read_ahead.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "listing/walk.h"
#include "runtime/attribute_word.h"
#include "runtime/error_codes.h"
#include "runtime/exceptions.h"
#include "runtime/platform_text.h"
#include "runtime/secret_guard.h"
#include "runtime/write_all.h"
#include "smb/helper_process.h"
#include "smb/helper_spawner.h"
#include "smb/smb_wire.h"

namespace tavrik {

struct SmbJob final : PendingDirectory {
    enum class State : std::uint8_t { kPending, kSent, kDone, kTaken };
    std::string path;  // below the share; let go once its children have theirs
    unsigned depth = 0;
    State state = State::kPending;
    bool cancelled = false;  // the walk will not take it
    bool retried = false;
    bool ended_a_helper = false;  // its failure: helpers ended on their own listing it
    std::uint64_t id_space = 0;   // whose file ids its folder's is one of
    unsigned links_crossed = 0;   // on its path, each beginning a space of ids
    std::uint64_t serial = 0;     // of the request that answers it
    int error = 0;
    int cut_short = 0;
    DirectoryId id;
    std::vector<EntryRecord> records;
    std::vector<EntryDetails> details;  // in step with records when asked for
    std::vector<std::size_t> links;     // the records of folders the server marks as reparse points
};

struct SmbReadAhead::Helper {
    std::unique_ptr<HelperProcess> process;
    std::string out;
    std::size_t out_at = 0;
    smb_wire::AnswerReader answers;
    std::deque<SmbJobPtr> in_flight;  // answered in the order sent
    bool alive = true;
    bool answered = false;  // has logged in early or listed a folder: connected
};

namespace {

constexpr const char* kHelperProgram = "tavrik-smb-helper";
// How often a wait looks at the stop flag: the user's Escape must not wait
// for a server that takes its 15 s to give up.
constexpr int kStopPollMs = 50;
// Identities: a share's folders by the server's file id; a folder the
// server gives none for by a number of its own, never met twice.
constexpr std::uint64_t kServerFileId = 1;
constexpr std::uint64_t kNoFileId = 2;
// Spaces of file ids apart from the share's: each share of a host's walk
// (two shares of one folder are two trees, as a Windows client sees them),
// and what lies behind each DFS link, which may be another server's whose
// ids mean nothing beside these (ext4 numbers the first folders of two
// new volumes alike).
constexpr std::uint64_t kFirstOtherFileIds = 3;
// How the server marks a DFS link (and any other reparse point) in a
// folder's listing.
constexpr std::uint32_t kReparsePoint = 0x400;
// A namespace's link may lead to another namespace, rarely deeper than a
// few. A Windows server's junctions are reparse points too, and one that
// leads back up would begin a new space at each turn: past this many on one
// path a link's folders keep the ids they are under, so the loop is caught.
constexpr unsigned kMostLinkSpaces = 4;

// Why no helper can list, in the user's words: the helper loads
// libsmbclient.so.0, which Debian ships in the package of the same name; a
// library that is there but will not start says why in its own words.
std::string fatal_message(smb_wire::Fatal what, const std::string& detail) {
    if (what == smb_wire::Fatal::kNoLibrary)
        return platform_text("smb:// paths need libsmbclient: install the Debian package libsmbclient");
    return platform_text("libsmbclient would not start") + (detail.empty() ? "" : ": " + detail);
}

std::string missing_helper_message() {
    std::string places;
    for (const std::string& place : helper_program_places(kHelperProgram))
        places += (places.empty() ? "" : ", ") + place;
    return std::string(kHelperProgram) + ": " + platform_text("not found; looked for") + " " + places + ": " +
           platform_text(
               "build its target (cmake --build BUILD --target tavrik-smb-helper) or install the package "
               "tavrik");
}

// A helper that ended with no word of why (a crash, the kernel's
// out-of-memory killer, a library that exits the process): how it ended.
std::string unexpected_end_message(int status) {
    std::string how;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::sigabbrev_np(signal);
        how = std::string(platform_text("killed by signal")) + " " + std::to_string(signal) +
              (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    } else {
        how = std::string(platform_text("exit status")) + " " + std::to_string(WEXITSTATUS(status));
    }
    return std::string(kHelperProgram) + ": " + platform_text("ended unexpectedly") + ": " + how;
}

Timestamp timestamp(const smb_wire::ServerTime& time) noexcept { return {time.seconds, time.nanoseconds}; }

// What the server's listing says of an entry, as the walk's fields take
// it: size and times; the owner, mode bits, inode and links it does not
// say (the lister offers no such field on a share).
EntryDetails details_of(const smb_wire::EntryMessage& entry) {
    EntryDetails details;
    details.known = true;
    details.size = entry.size;
    details.mode = entry.directory ? S_IFDIR : S_IFREG;
    details.mtime = timestamp(entry.written);
    details.atime = timestamp(entry.accessed);
    details.ctime = timestamp(entry.changed);
    details.btime = timestamp(entry.created);
    details.has_btime = entry.created != smb_wire::ServerTime{};
    return details;
}

bool refused(int error) noexcept { return error == EACCES || error == EPERM; }

}  // namespace

SmbReadAhead::SmbReadAhead(const SmbAccess* access, unsigned helpers, const WalkRules& rules, bool details)
    : access_(access),
      max_helpers_(helpers == 0 ? kMaxHelpers : std::clamp(helpers, 1u, kMaxHelpers)),
      first_helpers_(helpers == 0 ? kFirstHelpers : max_helpers_),
      rules_(rules),
      details_(details),
      next_id_space_(kFirstOtherFileIds) {}

SmbReadAhead::~SmbReadAhead() {
    stop_helpers();
    wipe_secret(login_.password);
}

PendingDirectoryPtr SmbReadAhead::root(const std::string& path) {
    auto job = std::make_shared<SmbJob>();
    url_ = parse_smb_url(path);
    if (!url_) {
        job->state = SmbJob::State::kDone;
        job->error = EINVAL;
        return job;
    }
    job->path = url_->path;
    job->id_space = url_->share.empty() ? next_id_space_++ : kServerFileId;
    start_helpers(access_ != nullptr ? access_->login : default_smb_login());
    pending_.push_back(job);
    return job;
}

void SmbReadAhead::start_helpers(const SmbLogin& login) {
    // A broken installation, or a build without the helper's target, says
    // what is missing, where it was looked for and how to get it, rather
    // than failing each folder with an I/O error.
    const std::optional<std::string> found = helper_program_path(kHelperProgram);
    if (!found) throw Exception(missing_helper_message());
    program_ = *found;
    wipe_secret(login_.password);
    login_ = login;
    root_answered_ = false;
    batch_ahead_ = false;
    // The first lists the root; the others would wait for its listing.
    add_helpers(1, false);
    add_helpers(first_helpers_ - 1, true);
}

void SmbReadAhead::add_helpers(std::size_t count, bool early_login) {
    // Helpers that would wait for folders to list, and only then log in,
    // log in at once: on a far server a login is some ten round trips.
    // Only as a guest: a login that is refused would be refused once per
    // helper, and a server may lock an account after a few refusals.
    const bool early = early_login && login_.kind == SmbLogin::Kind::kGuest && !url_->share.empty();
    std::string login_frame;
    std::string early_frame;
    smb_wire::put_login(login_frame,
                        smb_wire::LoginMessage{url_->port, rules_.dot_names, false, login_, url_->host, url_->share});
    if (early)
        smb_wire::put_login(
            early_frame, smb_wire::LoginMessage{url_->port, rules_.dot_names, true, login_, url_->host, url_->share});
    const auto wipe = [&]() noexcept {
        ::explicit_bzero(login_frame.data(), login_frame.size());
        ::explicit_bzero(early_frame.data(), early_frame.size());
    };
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& frame = early ? early_frame : login_frame;
            auto helper = std::make_unique<Helper>();
            // The first by exec, loading the library while the spawner
            // does; the others forked with the library loaded.
            if (helpers_.empty()) {
                helper->process = std::make_unique<HelperProcess>(program_);
            } else {
                if (!spawner_) spawner_ = std::make_unique<HelperSpawner>(program_);
                helper->process = spawner_->spawn();
            }
            // The login is the first thing on an empty socket, far below
            // its buffer: written at once, and never kept in a queue.
            // One that takes it short could not start: read as ended.
            std::size_t written = 0;
            static_cast<void>(write_ready(helper->process->fd(), frame, written));
            helpers_.push_back(std::move(helper));
        }
    } catch (...) {
        wipe();
        stop_helpers();
        throw;
    }
    wipe();
}

void SmbReadAhead::note_answer(std::chrono::microseconds took, bool first) noexcept {
    // A first answer tells the server's pace only when its login was slow
    // beyond doubt (kSlowFirstAnswer); then it is a vote enough.
    if (first) {
        if (took > kSlowFirstAnswer) slow_votes_ = std::max(slow_votes_, kSlowVotes);
        return;
    }
    // Votes as the local read-ahead's pacer counts them: slow answers
    // beyond fast ones, within bounds, so that one odd answer decides
    // nothing.
    if (took > kSlowAnswer) {
        slow_votes_ = std::min(slow_votes_ + 1, 2 * kSlowVotes);
    } else {
        slow_votes_ = std::max(slow_votes_ - 1, 0);
    }
}

void SmbReadAhead::grow_while_waiting() {
    // Started helpers count, ended ones too: a helper that cannot start is
    // not started again and again.
    if (helpers_.size() >= max_helpers_ || slow_votes_ < kSlowVotes || not_answering_ || fatal_ ||
        entries_ahead_ >= rules_.entries_ahead)
        return;
    std::size_t alive = 0;
    std::size_t asked = 0;  // folders sent to a helper and not yet answered
    for (const auto& helper : helpers_) {
        if (!helper->alive) continue;
        ++alive;
        asked += helper->in_flight.size();
    }
    // At most doubling at once: answers slow by a passing load on a near
    // server cost a few connections, not dozens.
    const std::size_t most = max_helpers_ - helpers_.size();
    const std::size_t doubling = std::min(std::max<std::size_t>(alive, 1), most);
    if (!root_answered_) {
        // Early logins were slow while the root is still listed: the
        // server is far, and the next batch logs in meanwhile, once (what
        // more the tree needs, its folders will say), ready for the
        // folders the root holds.
        if (!batch_ahead_) {
            batch_ahead_ = true;
            add_helpers(doubling, true);
        }
        return;
    }
    // Each helper lists one folder at a time: the folders that wait are
    // those asked of no helper yet and those queued behind another in a
    // helper's pipeline, counted only as far as the decision needs. A
    // helper still logging in takes its folder as soon as it can, and
    // counts as one that lists.
    std::size_t waiting = asked;
    for (const SmbJobPtr& job : pending_) {
        if (waiting > alive + most) break;
        if (job->state == SmbJob::State::kPending && !job->cancelled) ++waiting;
    }
    if (waiting > alive) add_helpers(std::min(waiting - alive, doubling), false);
}

void SmbReadAhead::stop_helpers() noexcept {
    // All at once, and the walk goes on (or ends) while they end.
    std::vector<std::unique_ptr<HelperProcess>> processes;
    processes.reserve(helpers_.size());
    for (const auto& helper : helpers_) {
        if (helper->process) processes.push_back(std::move(helper->process));
    }
    // The spawner's end ends the helpers it forked.
    if (spawner_) processes.push_back(std::move(spawner_->process()));
    spawner_.reset();
    helpers_.clear();
    end_helpers(std::move(processes));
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
    // A root whose listing ended two helpers ends the walk as no helper
    // left would: with how the last one ended, not a bare I/O error.
    if (job->depth == 0 && job->ended_a_helper && last_end_status_)
        throw Exception(unexpected_end_message(*last_end_status_));
    job->state = SmbJob::State::kTaken;
    entries_ahead_ -= std::min(entries_ahead_, job->records.size());
    out.outcome = job->error != 0 ? DirectoryListing::Outcome::kUnreadable : DirectoryListing::Outcome::kEntered;
    out.error = job->error;
    out.id = job->id;
    out.records = std::move(job->records);
    out.details = std::move(job->details);
    job->details = {};
    out.more = false;
    out.cut_short = job->cut_short;
    out.directory = job;
    // Requests for what comes next leave before the walk turns to this one.
    send_requests(nullptr);
}

void SmbReadAhead::wait_for(const SmbJobPtr& job) {
    while (job->state != SmbJob::State::kDone) {
        if (fatal_) throw Exception(fatal_message(*fatal_, fatal_detail_));
        if (not_answering_) {
            give_up_on_server();
            if (job->state == SmbJob::State::kDone) break;
            job->state = SmbJob::State::kDone;
            job->error = ETIMEDOUT;
            break;
        }
        if (std::none_of(helpers_.begin(), helpers_.end(), [](const auto& h) { return h->alive; })) {
            // Every helper ended without a word: nobody can list it. One
            // that ended on its own is named with how it ended; one the walk
            // ended (its answers made no sense) leaves the folder failed.
            if (last_end_status_) throw Exception(unexpected_end_message(*last_end_status_));
            job->state = SmbJob::State::kDone;
            job->error = EIO;
            break;
        }
        send_requests(job);
        if (job->state == SmbJob::State::kDone) break;
        rules_.check_stop();
        // The walk waits for an answer: while folders queue up behind the
        // helpers, more of them list at once.
        grow_while_waiting();
        send_requests(nullptr);
        pump(*job);
    }
    if (fatal_) throw Exception(fatal_message(*fatal_, fatal_detail_));
    if (not_answering_) give_up_on_server();
}

void SmbReadAhead::give_up_on_server() noexcept {
    // Every folder asked for fails as the one that waited in vain; the
    // helpers go, and nothing more is asked: each would wait as long.
    for (const auto& helper : helpers_) {
        for (const SmbJobPtr& job : helper->in_flight) {
            job->state = SmbJob::State::kDone;
            job->error = ETIMEDOUT;
            job->records.clear();
            job->details = {};
        }
        helper->in_flight.clear();
    }
    stop_helpers();
}

void SmbReadAhead::next_slice(DirectoryListing& listing) {
    // One slice per listing: nothing follows.
    listing.records.clear();
    listing.more = false;
}

void SmbReadAhead::drop(DirectoryListing& listing) noexcept {
    let_go(listing.records);
    listing.details = {};
}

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
        job->details = {};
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
    // One folder to each helper before a second to any: on a far server a
    // folder queued behind another waits for its listing's round trips
    // while a helper beside it has nothing to do.
    for (std::size_t depth = 1; depth <= kPipeline; ++depth) {
        for (const auto& helper : helpers_) {
            while (helper->alive && helper->in_flight.size() < depth && !pending_.empty()) {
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
}

bool SmbReadAhead::send_to(Helper& helper, const SmbJobPtr& job) {
    job->serial = ++next_serial_;
    job->state = SmbJob::State::kSent;
    helper.in_flight.push_back(job);
    smb_wire::put_list(helper.out, {job->serial, job->path});
    helper.answers.expect(job->serial);
    return send_queued(helper);
}

bool SmbReadAhead::send_queued(Helper& helper) {
    // What the socket does not take now goes when poll says it has room.
    const std::string_view rest = std::string_view(helper.out).substr(helper.out_at);
    if (write_ready(helper.process->fd(), rest, helper.out_at) != 0) {
        // What it said before it went (why it cannot list) comes first.
        read_from(helper);
        helper_ended(helper, true);
        return false;
    }
    if (helper.out_at == helper.out.size()) {
        helper.out.clear();
        helper.out_at = 0;
    }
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
        if ((fds[i].revents & POLLOUT) != 0) send_queued(helper);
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
            helper_ended(helper, true);
            return;
        }
        helper.answers.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) < sizeof chunk) break;
    }
    using Answer = smb_wire::AnswerReader::Answer;
    while (helper.alive) {
        const std::optional<Answer> answer = helper.answers.next();
        if (!answer) break;
        switch (answer->kind) {
            case Answer::Kind::kEntry: {
                SmbJob& job = *helper.in_flight.front();
                if (job.cancelled) break;
                EntryRecord& record = job.records.emplace_back();
                record.entry.name = answer->entry.name;
                record.entry.type = answer->entry.directory ? DT_DIR : DT_REG;
                // Directory from the entry, the other bits the server's.
                const std::uint32_t word = answer->entry.word;
                record.word = answer->entry.directory ? (word | faDirectory) : (word & ~faDirectory);
                if (details_) job.details.push_back(details_of(answer->entry));
                if (answer->entry.directory && (answer->entry.attributes & kReparsePoint) != 0)
                    job.links.push_back(job.records.size() - 1);
                break;
            }
            case Answer::Kind::kReady:
                // A login is weighed as a first listing is (note_answer).
                note_answer(std::chrono::microseconds(answer->ready.took_us), true);
                helper.answered = true;
                break;
            case Answer::Kind::kEnd:
                // A helper's first listing also makes its connection unless
                // it logged in early: it is weighed apart (note_answer).
                note_answer(std::chrono::microseconds(answer->end.took_us), !helper.answered);
                helper.answered = true;
                root_answered_ = true;
                finish(helper, answer->end.id, answer->end.open_error, answer->end.read_error);
                break;
            case Answer::Kind::kFatal:
                fatal_ = answer->fatal.what;
                fatal_detail_ = answer->fatal.detail;
                helper_ended(helper, false);
                break;
            case Answer::Kind::kBroken: helper_ended(helper, false); break;
        }
    }
}

void SmbReadAhead::finish(Helper& helper, std::uint64_t id, int open_error, int read_error) {
    const SmbJobPtr job = helper.in_flight.front();
    helper.in_flight.pop_front();
    job->state = SmbJob::State::kDone;
    job->id = id != 0 ? DirectoryId{job->id_space, id} : DirectoryId{kNoFileId, ++next_unknown_id_};
    // A server that refuses connections after it has listed a folder has
    // gone away (the helpers' connections broke and could not be made
    // again): that is what the user is told.
    if (open_error == ECONNREFUSED && listed_any_) open_error = ECONNRESET;
    if (open_error == 0) listed_any_ = true;
    job->error = open_error;
    job->cut_short = read_error;
    // A call that waited its 15 s in vain: the server has stopped answering,
    // and the others' folders would each wait as long (wait_for).
    if (open_error == ETIMEDOUT || read_error == ETIMEDOUT) not_answering_ = true;
    // A folder that failed as a whole has no entries to give.
    std::vector<std::size_t> links = std::move(job->links);
    job->links = {};
    if (job->cancelled || open_error != 0) {
        job->records.clear();
        job->details = {};
        return;
    }
    entries_ahead_ += job->records.size();
    if (rules_.lists_below(job->depth)) {
        std::vector<SmbJobPtr> children;
        // The host's shares, and the folders behind links, each begin ids of
        // their own (kFirstOtherFileIds).
        const bool shares = url_->share.empty() && job->depth == 0;
        auto link = links.begin();
        for (std::size_t i = 0; i < job->records.size(); ++i) {
            EntryRecord& record = job->records[i];
            const bool behind_link = link != links.end() && *link == i;
            if (behind_link) ++link;
            if (record.entry.type != DT_DIR) continue;
            auto child = std::make_shared<SmbJob>();
            child->path = job->path.empty() ? record.entry.name : job->path + "/" + record.entry.name;
            child->depth = job->depth + 1;
            const bool new_space = shares || (behind_link && job->links_crossed < kMostLinkSpaces);
            child->id_space = new_space ? next_id_space_++ : job->id_space;
            child->links_crossed = job->links_crossed + (behind_link ? 1 : 0);
            record.child = child;
            children.push_back(std::move(child));
        }
        pending_.insert(pending_.begin(), children.begin(), children.end());
    }
    // Its children have their paths: a chain of folders keeps one path
    // per folder waiting, not one per folder on the walk's path.
    std::string().swap(job->path);
}

void SmbReadAhead::helper_ended(Helper& helper, bool on_its_own) {
    if (!helper.alive) return;
    helper.alive = false;
    // A process that closed its socket is ending: a second is ample even
    // for one that writes a report on its way out.
    constexpr std::chrono::seconds kEndingGrace{1};
    if (on_its_own) {
        if (const std::optional<int> status = helper.process->ended(kEndingGrace)) last_end_status_ = status;
    }
    helper.process.reset();
    // Its folders go to another helper, once: a folder whose listing ends
    // a helper twice is one that cannot be read.
    while (!helper.in_flight.empty()) {
        const SmbJobPtr job = helper.in_flight.back();
        helper.in_flight.pop_back();
        // What it had listed goes, its links' places among it too: a retry
        // lists the folder afresh.
        job->records.clear();
        job->details = {};
        job->links.clear();
        if (job->retried || fatal_) {
            job->state = SmbJob::State::kDone;
            job->error = EIO;
            job->ended_a_helper = on_its_own;
        } else {
            job->retried = true;
            job->state = SmbJob::State::kPending;
            pending_.push_front(job);
        }
    }
}

}  // namespace tavrik
