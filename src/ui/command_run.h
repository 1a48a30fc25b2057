// A listing command driven from the window's event loop: the job walks on a
// thread of its own, and its lines, its progress and its end reach the
// window here, on the window's thread, between the other events.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "listing/line_block.h"
#include "listing/listing_job.h"

namespace tavrik::ui {

struct Relay;

class CommandRun : public QObject {
    Q_OBJECT

public:
    using MakeJob = std::function<std::unique_ptr<ListingJob>(ListingJob::Notify)>;
    // Takes lines [first, last) of `lines`, the next ones in walk order.
    using TakeLines = std::function<void(const LineBlock& lines, std::size_t first, std::size_t last)>;
    // Told the lines made so far, a few times a second.
    using Progress = std::function<void(std::uint64_t lines)>;
    // Told once, after the last lines were taken and the job's thread ended:
    // how it ended, its error (kFailed), the last line it made (if any).
    using Ended = std::function<void(ListingJob::Outcome outcome, std::exception_ptr error,
                                     const std::optional<std::string>& last_line)>;

    explicit CommandRun(QObject* parent = nullptr);
    ~CommandRun() override;

    // Starts the job made by `make` (which gets the wake-up to hand it).
    // Any callback may be empty. Not while running().
    void start(const MakeJob& make, TakeLines take, Progress progress, Ended ended);

    bool running() const noexcept { return job_ != nullptr; }

    // Escape: the walk ends at its next entry; the lines it made until then
    // are handed on at once, and none after; `ended` follows with kStopped
    // as soon as the walk's thread is done (also when the walk had just gone
    // to its end).
    void stop();

    // Closing: stops the walk and waits up to `grace` for its thread, which
    // closes the listing file on its way out; nothing more is delivered.
    // False when the thread did not end in time (a system call that does not
    // return): it is then left to the process's end.
    bool abandon(std::chrono::milliseconds grace);

private:
    void on_news();
    void schedule_delivery();
    void deliver();
    void finish(ListingJob::Outcome outcome);
    void detach_relay();
    // No wake-up, timer or callback of this run acts any more.
    void stop_delivering();

    std::shared_ptr<Relay> relay_;  // shared with the job's wake-up
    std::unique_ptr<ListingJob> job_;
    TakeLines take_;
    Progress progress_;
    Ended ended_;
    LineBlock taken_;         // from the job, not yet all handed on
    std::size_t handed_ = 0;  // of taken_, those handed on
    ListingJob::Outcome outcome_ = ListingJob::Outcome::kRunning;
    bool news_ = false;     // the job announced lines since the last take
    bool stopped_ = false;  // stop() was called
    QTimer deliver_timer_;  // the next delivery, single-shot
    QTimer progress_timer_;
    QElapsedTimer since_delivery_;
};

// True once a closing left a walk running (CommandRun::abandon returned
// false); the program then ends without waiting for it.
bool walk_left_running() noexcept;

}  // namespace tavrik::ui
