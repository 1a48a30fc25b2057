// A listing command's work on its own thread: every line reaches the watcher
// once and in order, the stop flag ends the walk keeping what was made (the
// listing file closed with the lines written), errors come after the lines.
#include "listing/listing_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "listing/attr_filter.h"
#include "listing/line_sink.h"
#include "runtime/exceptions.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::TempTree;
using Outcome = ListingJob::Outcome;

// The watcher's side as the window has it: wake-ups from the walking thread,
// and takes on this one until the job has ended.
class Watcher {
public:
    ListingJob::Notify notify() {
        return [this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            wake_.notify_one();
        };
    }

    // Takes until the end; `after_first` runs once the first lines came.
    Outcome take_all(ListingJob& job, const std::function<void()>& after_first = {}) {
        tavrik::LineBlock chunk;
        for (;;) {
            const Outcome outcome = job.take(chunk);
            for (std::size_t i = 0; i < chunk.size(); ++i) lines.emplace_back(chunk.line(i));
            if (!chunk.empty() && after_first && !first_done_) {
                first_done_ = true;
                after_first();
            }
            if (outcome != Outcome::kRunning) return outcome;
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::seconds(5), [this] { return woken_; });
            woken_ = false;
        }
    }

    std::vector<std::string> lines;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool first_done_ = false;
};

class ListingJobTest : public ::testing::Test {
protected:
    ListingJobTest() { options.masks = masks_from_states(kStartupFilterStates); }

    // Folders of files, enough for a walk that takes a while.
    void make_wide_tree(int folders, int files) {
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < files; ++f) tree.file("d" + std::to_string(d) + "/f" + std::to_string(f));
    }

    std::vector<std::string> walked() {
        MemoSink memo;
        walk_tree(tree.root(), options, memo);
        return memo.lines();
    }

    TempTree tree;
    WalkOptions options;
    Watcher watcher;
};

TEST_F(ListingJobTest, PreviewGivesTheWalksLinesInOrderAndItsLastLine) {
    make_wide_tree(3, 400);
    const std::vector<std::string> expected = walked();
    auto job = ListingJob::preview(tree.root(), options, watcher.notify());
    EXPECT_EQ(watcher.take_all(*job), Outcome::kDone);
    job->wait();
    EXPECT_EQ(watcher.lines, expected);
    EXPECT_EQ(job->last_line(), expected.back());
    EXPECT_EQ(job->lines_made(), expected.size());
    EXPECT_EQ(job->error(), nullptr);
}

// Stopped at its first line (from the wake-up, on the walking thread): the
// lines made are a prefix of the walk's, and nothing follows the stop.
TEST_F(ListingJobTest, StopKeepsWhatWasMade) {
    make_wide_tree(20, 500);
    const std::vector<std::string> expected = walked();
    std::atomic<ListingJob*> started{nullptr};
    ListingJob::Notify notify = watcher.notify();
    auto job = ListingJob::preview(tree.root(), options, [&started, notify] {
        ListingJob* running = nullptr;
        while ((running = started.load()) == nullptr) std::this_thread::yield();
        running->stop();
        notify();
    });
    started.store(job.get());
    EXPECT_EQ(watcher.take_all(*job), Outcome::kStopped);
    job->wait();
    ASSERT_FALSE(watcher.lines.empty());
    ASSERT_LT(watcher.lines.size(), expected.size());
    EXPECT_TRUE(std::equal(watcher.lines.begin(), watcher.lines.end(), expected.begin()));
    EXPECT_EQ(job->last_line(), watcher.lines.back());
    EXPECT_EQ(job->error(), nullptr);
}

// Stopped from the watcher's thread, as the window's Escape does, wherever
// the walk is then: the take after stop() returns holds the last line there
// will be, and that is the job's last line (the window shows the first and
// sets its last line from the second). Repeated, since only some stops fall
// while the walk is between its look at the flag and its next line.
TEST_F(ListingJobTest, NoLineIsMadeOnceStopHasReturned) {
    make_wide_tree(1, 2000);
    // Wide lines: the walk spends most of its time making each, where a
    // stop falls between its look at the flag and the line.
    options.format = "%-20000s/%s";
    // About 1 stop in 100 fell in that gap before it was closed.
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE(run);
        auto job = ListingJob::preview(tree.root(), options, {});
        LineBlock taken;
        std::optional<std::string> last;
        // Stopped once the walk is making lines, up to 3 ms later, spread.
        while (job->take(taken) == Outcome::kRunning && taken.empty()) std::this_thread::yield();
        if (!taken.empty()) last = std::string(taken.line(taken.size() - 1));
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((run * 37) % 3000);
        while (std::chrono::steady_clock::now() < until) {
        }
        job->stop();
        static_cast<void>(job->take(taken));
        if (!taken.empty()) last = std::string(taken.line(taken.size() - 1));
        job->wait();
        static_cast<void>(job->take(taken));
        EXPECT_TRUE(taken.empty()) << taken.size() << " lines made after the stop";
        EXPECT_EQ(job->last_line(), last);
    }
}

// A watcher that takes nothing: the walk waits for room, and a stop still
// ends it (the destructor stops and joins).
TEST_F(ListingJobTest, StopEndsAWalkWaitingForTheWatcher) {
    const int files = static_cast<int>(ListingJob::kMaxPendingLines / 2 + 5000);
    make_wide_tree(2, files);
    auto job = ListingJob::preview(tree.root(), options, [] {});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (job->lines_made() < ListingJob::kMaxPendingLines && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Held at its bound of pending lines, not at the end of the tree.
    EXPECT_FALSE(job->wait_for(std::chrono::milliseconds(200)));
    EXPECT_EQ(job->lines_made(), ListingJob::kMaxPendingLines);
    job->stop();
    EXPECT_TRUE(job->wait_for(std::chrono::seconds(10)));
    tavrik::LineBlock lines;
    EXPECT_EQ(job->take(lines), Outcome::kStopped);
    EXPECT_EQ(lines.size(), ListingJob::kMaxPendingLines);
}

// Stopped mid-save, while its writes wait for a reader of the FIFO it
// writes to: the file ends (is closed) after exactly the lines written, each
// with its CR LF, the walk's first lines.
TEST_F(ListingJobTest, StoppedSaveClosesTheFileWithTheLinesWritten) {
    make_wide_tree(20, 500);
    TempTree out;
    const std::string fifo = out.path("listing.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::vector<std::string> expected = walked();
    auto job = ListingJob::save(fifo, tree.root(), options, [] {});
    while (job->lines_made() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job->stop();
    // Drained to its end, which comes only when the job closes the file.
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    std::string written;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) != 0;) {
        ASSERT_GT(got, 0);
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);
    job->wait();
    tavrik::LineBlock none;
    EXPECT_EQ(job->take(none), Outcome::kStopped);
    const std::uint64_t made = job->lines_made();
    ASSERT_LT(made, expected.size());
    std::string lines;
    for (std::uint64_t i = 0; i < made; ++i) lines += expected[i] + "\r\n";
    EXPECT_EQ(written, lines);
    EXPECT_EQ(job->last_line(), expected[made - 1]);
}

TEST_F(ListingJobTest, SaveWritesTheWholeListing) {
    make_wide_tree(2, 50);
    TempTree out;
    const std::string file = out.path("listing.txt");
    std::string written;
    for (const std::string& line : walked()) written += line + "\r\n";
    auto job = ListingJob::save(file, tree.root(), options, watcher.notify());
    EXPECT_EQ(watcher.take_all(*job), Outcome::kDone);
    EXPECT_TRUE(watcher.lines.empty());  // a save's lines go to the file alone
    job->wait();
    EXPECT_EQ(testing::read_file(file), written);
}

// Errors come back as they would from the walk: a format error before any
// line, a listing file that cannot be opened before the walk.
TEST_F(ListingJobTest, ErrorsEndTheJobAsFailed) {
    make_wide_tree(1, 10);
    options.format = "%d";
    auto preview = ListingJob::preview(tree.root(), options, watcher.notify());
    EXPECT_EQ(watcher.take_all(*preview), Outcome::kFailed);
    preview->wait();
    EXPECT_TRUE(watcher.lines.empty());
    EXPECT_THROW(std::rethrow_exception(preview->error()), EConvertError);

    options.format = "%s/%s";
    auto save = ListingJob::save(tree.path("no/such/folder/listing.txt"), tree.root(), options, [] {});
    save->wait();
    tavrik::LineBlock none;
    EXPECT_EQ(save->take(none), Outcome::kFailed);
    EXPECT_THROW(std::rethrow_exception(save->error()), EInOutError);
    EXPECT_EQ(save->lines_made(), 0u);
    EXPECT_EQ(save->last_line(), std::nullopt);
}

// A save whose first line cannot be written (/dev/full takes every write
// at once and refuses it): that line is still the last one made.
TEST_F(ListingJobTest, SaveThatCannotWriteKeepsTheLineItFailedOn) {
    make_wide_tree(1, 3);
    const std::vector<std::string> expected = walked();
    auto save = ListingJob::save("/dev/full", tree.root(), options, [] {});
    save->wait();
    tavrik::LineBlock none;
    EXPECT_EQ(save->take(none), Outcome::kFailed);
    EXPECT_THROW(std::rethrow_exception(save->error()), EInOutError);
    EXPECT_EQ(save->last_line(), expected.front());
}

}  // namespace
}  // namespace tavrik
