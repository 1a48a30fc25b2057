// A listing command's work on a thread of its own, watched from the thread
// that started it (the window's, whose event loop goes on meanwhile).
//
// The job is the one place where the window reaches the engine: "Preview"
// walks into a list of lines that the watcher takes in chunks, "save" opens
// the listing file, walks into it and closes it. The walking thread touches
// nothing of the watcher's; the two meet only in this object, under its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "listing/delivery_pace.h"
#include "listing/line_block.h"
#include "listing/walk.h"

namespace tavrik {

class ListingJob {
public:
    // Lines waiting for the watcher before the walk waits in turn: bounds
    // what is in flight when the watcher (the memo) is slower than the walk.
    // Set with the window's pace of delivery (listing/delivery_pace.h).
    static constexpr std::size_t kMaxPendingLines = delivery_pace::kMaxPendingLines;

    // Called on the walking thread when there is news for the watcher: lines
    // after it had taken everything, or the end. It must only post a wake-up
    // (it runs under no lock, but on the wrong thread for anything else).
    using Notify = std::function<void()>;

    enum class Outcome : std::uint8_t {
        kRunning,
        kDone,     // the walk went to its end (and the file was closed)
        kStopped,  // stop() ended it; the lines made stay (the file is closed)
        kFailed    // an error ended it: error() says which
    };

    // "Preview": walks `root` into lines for take().
    static std::unique_ptr<ListingJob> preview(std::string root, WalkOptions options, Notify notify);
    // "save" after the dialog: opens the listing file at `file_path`
    // (created or emptied), walks `root` into it, closes it.
    static std::unique_ptr<ListingJob> save(std::string file_path, std::string root, WalkOptions options,
                                            Notify notify);

    // Stops the walk (if still running) and waits for its thread.
    ~ListingJob();
    ListingJob(const ListingJob&) = delete;
    ListingJob& operator=(const ListingJob&) = delete;

    // Asks the walk to end at its next entry; returns at once.
    void stop() noexcept;

    // Moves the lines made since the last call into `lines` (left empty
    // first), in walk order; returns the outcome as it stood when they were
    // taken: once it is no longer kRunning, every line has been taken.
    Outcome take(LineBlock& lines);

    // Waits at most `limit` for the thread to end; true when it has (then it
    // is joined). Without a limit, waits as long as it takes.
    bool wait_for(std::chrono::milliseconds limit);
    void wait();

    // Lines handed to the sink so far (for a save, written to the file).
    std::uint64_t lines_made() const noexcept { return lines_made_.load(std::memory_order_relaxed); }

    // After the end: the error of kFailed (else null), and the last line
    // made by the walk (none when no line was made).
    std::exception_ptr error() const;
    std::optional<std::string> last_line() const;

private:
    class Sink;
    using Work = std::function<void(Sink& sink, const WalkOptions& options)>;

    ListingJob(WalkOptions options, Notify notify, Work work);
    void run() noexcept;
    // The sink's side: one line in, waiting while too many are pending.
    void put(const std::string& line);
    // `last_line`: the last line the walk made, if any.
    void finish(Outcome outcome, std::exception_ptr error, std::optional<std::string> last_line) noexcept;

    WalkOptions options_;
    const Notify notify_;
    const Work work_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> lines_made_{0};

    mutable std::mutex mutex_;
    std::condition_variable room_;  // the walk waits for the watcher to take lines
    std::condition_variable ended_;
    LineBlock pending_;
    bool announced_ = false;  // the watcher was told of the pending lines
    Outcome outcome_ = Outcome::kRunning;
    std::exception_ptr error_;
    std::optional<std::string> last_line_;
    bool joined_ = false;  // the watcher's
    std::thread thread_;
};

}  // namespace tavrik
