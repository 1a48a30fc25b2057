#include "ui/command_run.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "listing/delivery_pace.h"

namespace tavrik::ui {

namespace {

// Lines are handed on in steps of this many, the time budget read between
// steps: a step takes the memo a fraction of a millisecond.
constexpr std::size_t kStepLines = 4096;
constexpr int kProgressIntervalMs = 100;

std::atomic<bool> left_running{false};

}  // namespace

// The walking thread's way back to the window: posts a wake-up to the run
// while it exists, and nothing once it is gone.
struct Relay {
    std::mutex mutex;
    CommandRun* target = nullptr;
};

namespace {

ListingJob::Notify notify_through(const std::shared_ptr<Relay>& relay, void (*post)(CommandRun*)) {
    return [relay, post] {
        std::lock_guard lock(relay->mutex);
        if (relay->target != nullptr) post(relay->target);
    };
}

}  // namespace

CommandRun::CommandRun(QObject* parent) : QObject(parent) {
    deliver_timer_.setSingleShot(true);
    connect(&deliver_timer_, &QTimer::timeout, this, &CommandRun::deliver);
    progress_timer_.setInterval(kProgressIntervalMs);
    connect(&progress_timer_, &QTimer::timeout, this, [this] {
        if (job_ && progress_) progress_(job_->lines_made());
    });
}

CommandRun::~CommandRun() {
    detach_relay();
    job_.reset();  // stops the walk and waits for it
}

void CommandRun::detach_relay() {
    if (!relay_) return;
    std::lock_guard lock(relay_->mutex);
    relay_->target = nullptr;
}

void CommandRun::stop_delivering() {
    detach_relay();
    deliver_timer_.stop();
    progress_timer_.stop();
    take_ = nullptr;
    progress_ = nullptr;
    ended_ = nullptr;
}

void CommandRun::start(const MakeJob& make, TakeLines take, Progress progress, Ended ended) {
    take_ = std::move(take);
    progress_ = std::move(progress);
    ended_ = std::move(ended);
    taken_.clear();
    handed_ = 0;
    news_ = false;
    stopped_ = false;
    outcome_ = ListingJob::Outcome::kRunning;
    relay_ = std::make_shared<Relay>();
    relay_->target = this;
    since_delivery_.start();
    job_ = make(notify_through(
        relay_, [](CommandRun* run) { QMetaObject::invokeMethod(run, &CommandRun::on_news, Qt::QueuedConnection); }));
    if (progress_) progress_timer_.start();
}

void CommandRun::stop() {
    if (!job_) return;
    stopped_ = true;
    job_->stop();
    // The lines the walk made before it stopped are kept, as a finished
    // walk's are: those taken and not yet shown, then those still waiting
    // (at most the job's pause threshold, a few tens of milliseconds of the
    // memo's time). What the walk makes after this is never shown; the end
    // follows the walk's thread.
    if (take_ && handed_ < taken_.size()) take_(taken_, handed_, taken_.size());
    taken_.clear();
    handed_ = 0;
    static_cast<void>(job_->take(taken_));  // the outcome is taken again at the end
    if (take_ && !taken_.empty()) take_(taken_, 0, taken_.size());
    taken_.clear();
}

bool CommandRun::abandon(std::chrono::milliseconds grace) {
    if (!job_) return true;
    stop_delivering();
    job_->stop();
    if (job_->wait_for(grace)) {
        job_.reset();
        return true;
    }
    // Its thread still uses it; the process's end takes both.
    static_cast<void>(job_.release());
    left_running.store(true);
    return false;
}

void CommandRun::on_news() {
    news_ = true;
    schedule_delivery();
}

void CommandRun::schedule_delivery() {
    if (!job_ || deliver_timer_.isActive()) return;
    // After Escape only the end is awaited: it comes at once.
    const qint64 wait = stopped_ ? 0 : delivery_pace::kInterval.count() - since_delivery_.elapsed();
    deliver_timer_.start(static_cast<int>(std::max<qint64>(0, wait)));
}

void CommandRun::deliver() {
    if (!job_) return;
    // Measured from the start: a delivery that took longer than the interval
    // is followed at once by the next.
    since_delivery_.restart();
    // As many lines as the budget allows, taking anew from the job when
    // those taken are handed on.
    for (;;) {
        if (handed_ == taken_.size()) {
            handed_ = 0;
            // What the job makes after this take, it announces anew.
            news_ = false;
            outcome_ = job_->take(taken_);
            if (stopped_) taken_.clear();
            if (taken_.empty()) break;
        }
        const std::size_t last = std::min(taken_.size(), handed_ + kStepLines);
        if (take_) take_(taken_, handed_, last);
        handed_ = last;
        if (since_delivery_.elapsed() >= delivery_pace::kSliceBudget.count()) break;
    }
    if (handed_ < taken_.size()) {
        deliver_timer_.start(0);  // the rest after the events that wait
        return;
    }
    taken_.clear();
    handed_ = 0;
    if (outcome_ != ListingJob::Outcome::kRunning) {
        finish(outcome_);
    } else if (news_) {
        schedule_delivery();  // announced while the lines were handed on
    }
}

void CommandRun::finish(ListingJob::Outcome outcome) {
    // Stopped after the walk's end but before its last lines were shown: the
    // command still counts as stopped, as the user asked.
    if (stopped_ && outcome == ListingJob::Outcome::kDone) outcome = ListingJob::Outcome::kStopped;
    const Ended ended = std::move(ended_);
    stop_delivering();
    LineBlock().swap(taken_);  // its memory too: a block holds many thousands of lines
    job_->wait();
    const std::exception_ptr error = job_->error();
    const std::optional<std::string> last_line = job_->last_line();
    job_.reset();
    if (ended) ended(outcome, error, last_line);
}

bool walk_left_running() noexcept { return left_running.load(); }

}  // namespace tavrik::ui
