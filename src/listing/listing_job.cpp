#include "listing/listing_job.h"

#include <utility>

#include "listing/line_sink.h"
#include "listing/listing_commands.h"
#include "runtime/exceptions.h"
#include "runtime/text_file.h"

namespace tavrik {

// The walk's sink: each line to the job's pending lines, or on into the
// listing file; counts them and remembers the last one.
class ListingJob::Sink final : public LineSink {
public:
    explicit Sink(ListingJob& job) noexcept : job_(job) {}

    void forward_to(LineSink* target) noexcept { target_ = target; }

    void put_line(const std::string& line) override {
        if (target_ != nullptr) {
            // Kept before the file takes it: a line whose writing fails is
            // still the last one made.
            keep(line);
            target_->put_line(line);
        } else {
            job_.put(line);
            keep(line);
        }
        job_.lines_made_.store(job_.lines_made_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // The last line made, none when no line was.
    std::optional<std::string> take_last() noexcept {
        return made_ ? std::optional<std::string>(std::move(last_)) : std::nullopt;
    }

    void keep(const std::string& line) {
        last_ = line;
        made_ = true;
    }

    // The flag that stops the walk (the file's writer raises it too).
    std::atomic<bool>& stop_flag() noexcept { return job_.stop_; }

private:
    ListingJob& job_;
    LineSink* target_ = nullptr;
    std::string last_;
    bool made_ = false;
};

std::unique_ptr<ListingJob> ListingJob::preview(std::string root, WalkOptions options, Notify notify) {
    Work work = [root = std::move(root)](Sink& sink, const WalkOptions& walk_options) {
        walk_tree(root, walk_options, sink);
    };
    return std::unique_ptr<ListingJob>(new ListingJob(std::move(options), std::move(notify), std::move(work)));
}

std::unique_ptr<ListingJob> ListingJob::save(std::string file_path, std::string root, WalkOptions options,
                                             Notify notify) {
    Work work = [file_path = std::move(file_path), root = std::move(root)](Sink& sink,
                                                                           const WalkOptions& walk_options) {
        TextFile file;
        // A block that fails stops the walk at its next entry.
        open_listing_file(file, file_path, {&sink.stop_flag(), {}});
        FileSink file_sink(file, true);
        sink.forward_to(&file_sink);
        try {
            try {
                walk_tree(root, walk_options, sink);
            } catch (const WalkStopped&) {
                // Stopped by the user, or by the file's failure, which the
                // close then reports: the file keeps what was written, closed.
                close_listing_file(file);
                throw;
            }
            close_listing_file(file);
        } catch (const EInOutError&) {
            // The walk may be ahead of the line whose writing failed: that
            // one is the last made, as if the walk had waited for each line.
            if (std::optional<std::string> failed = file_sink.failed_line()) sink.keep(*failed);
            throw;
        }
    };
    return std::unique_ptr<ListingJob>(new ListingJob(std::move(options), std::move(notify), std::move(work)));
}

ListingJob::ListingJob(WalkOptions options, Notify notify, Work work)
    : options_(std::move(options)), notify_(std::move(notify)), work_(std::move(work)) {
    options_.stop = &stop_;
    thread_ = std::thread([this] { run(); });
}

ListingJob::~ListingJob() {
    stop();
    wait();
}

void ListingJob::run() noexcept {
    Sink sink(*this);
    Outcome outcome = Outcome::kDone;
    std::exception_ptr error;
    try {
        work_(sink, options_);
    } catch (const WalkStopped&) {
        outcome = Outcome::kStopped;
    } catch (...) {
        outcome = Outcome::kFailed;
        error = std::current_exception();
    }
    finish(outcome, std::move(error), sink.take_last());
}

void ListingJob::put(const std::string& line) {
    std::unique_lock lock(mutex_);
    if (pending_.size() >= kMaxPendingLines)
        room_.wait(lock,
                   [this] { return pending_.size() < kMaxPendingLines || stop_.load(std::memory_order_relaxed); });
    // Asked under the lock that stop() takes: once stop() has returned, no
    // line is made, so the watcher's next take has every line there is and
    // the last line made is the last it took. The walk looks at the flag
    // only between entries, and a line it was making as the user stopped
    // would otherwise come after the watcher had shown its last.
    if (stop_.load(std::memory_order_relaxed)) throw WalkStopped{};
    pending_.push_back(line);
    const bool tell = !announced_;
    announced_ = true;
    lock.unlock();
    if (tell && notify_) notify_();
}

void ListingJob::finish(Outcome outcome, std::exception_ptr error, std::optional<std::string> last_line) noexcept {
    {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        error_ = std::move(error);
        last_line_ = std::move(last_line);
    }
    ended_.notify_all();
    if (notify_) notify_();
}

void ListingJob::stop() noexcept {
    stop_.store(true, std::memory_order_relaxed);
    {
        // Taken so that a walk about to wait for room sees the flag.
        std::lock_guard lock(mutex_);
    }
    room_.notify_all();
}

ListingJob::Outcome ListingJob::take(LineBlock& lines) {
    lines.clear();
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        announced_ = false;
        outcome = outcome_;
    }
    room_.notify_one();
    return outcome;
}

bool ListingJob::wait_for(std::chrono::milliseconds limit) {
    if (joined_) return true;
    {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, limit, [this] { return outcome_ != Outcome::kRunning; })) return false;
    }
    wait();
    return true;
}

void ListingJob::wait() {
    if (joined_) return;
    thread_.join();
    joined_ = true;
}

std::exception_ptr ListingJob::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<std::string> ListingJob::last_line() const {
    std::lock_guard lock(mutex_);
    return last_line_;
}

}  // namespace tavrik
