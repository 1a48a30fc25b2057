#include "listing/background_walk.h"

#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "listing/line_sink.h"

namespace tavrik {
namespace {

// Lines the producer gathers before handing them over: few hand-overs, and
// the first chunk still comes after a few milliseconds of walking.
constexpr std::size_t kBatchLines = 4096;
// Lines waiting for the consumer before the producer waits in turn: keeps the
// lines in flight bounded when the consumer is much slower.
constexpr std::size_t kMaxPendingLines = std::size_t{1} << 18;

// Thrown into the producer when the consumer gave up; never leaves stream_lines.
struct ConsumerGone {};

// The hand-over between the two threads. Each side wakes the other only when
// that side is (or is about to be) waiting, so a walk that runs ahead makes
// no wake-up calls at all.
class LineChannel {
public:
    // Producer: adds `batch` (left empty) to the pending lines; waits while
    // too many are pending. Throws ConsumerGone once the consumer has gone.
    void publish(std::vector<std::string>& batch) {
        std::unique_lock lock(mutex_);
        if (pending_.size() >= kMaxPendingLines && !gone_) {
            producer_waiting_ = true;
            not_full_.wait(lock, [this] { return gone_ || pending_.size() < kMaxPendingLines; });
            producer_waiting_ = false;
        }
        if (gone_) throw ConsumerGone{};
        append(batch);
        const bool wake = consumer_waiting_;
        lock.unlock();
        if (wake) ready_.notify_one();
    }

    // Producer, last call: the final lines and how it ended (null: success).
    // The lines are kept apart rather than appended: a swap cannot fail for
    // want of memory, so no line made is lost here.
    void close(std::vector<std::string>& batch, std::exception_ptr error) noexcept {
        std::unique_lock lock(mutex_);
        if (!gone_) last_.swap(batch);
        closed_ = true;
        error_ = std::move(error);
        lock.unlock();
        ready_.notify_one();
    }

    // Consumer: waits for lines or the end; false once everything was taken.
    bool take(std::vector<std::string>& lines) {
        std::unique_lock lock(mutex_);
        if (pending_.empty() && !closed_) {
            consumer_waiting_ = true;
            ready_.wait(lock, [this] { return !pending_.empty() || closed_; });
            consumer_waiting_ = false;
        }
        if (pending_.empty()) {
            if (last_.empty()) return false;
            lines.swap(last_);
            return true;
        }
        lines.swap(pending_);
        const bool wake = producer_waiting_;
        lock.unlock();
        if (wake) not_full_.notify_one();
        return true;
    }

    // Consumer: it takes nothing more; the producer stops at its next hand-over.
    void abandon() noexcept {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        not_full_.notify_one();
    }

    // After the producer has closed: how it ended.
    std::exception_ptr error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void append(std::vector<std::string>& batch) {
        if (pending_.empty()) {
            pending_.swap(batch);
        } else {
            pending_.insert(pending_.end(), std::make_move_iterator(batch.begin()),
                            std::make_move_iterator(batch.end()));
        }
        batch.clear();
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;     // the consumer waits for lines
    std::condition_variable not_full_;  // the producer waits for room
    std::vector<std::string> pending_;
    std::vector<std::string> last_;  // the producer's final lines, taken after pending_
    bool consumer_waiting_ = false;
    bool producer_waiting_ = false;
    bool closed_ = false;
    bool gone_ = false;
    std::exception_ptr error_;
};

// The producer's sink: lines in batches into the channel.
class ChannelSink final : public LineSink {
public:
    explicit ChannelSink(LineChannel& channel) noexcept : channel_(channel) {}

    void put_line(const std::string& line) override {
        batch_.push_back(line);
        if (batch_.size() >= kBatchLines) {
            channel_.publish(batch_);
            batch_.reserve(kBatchLines);
        }
    }

    std::vector<std::string>& batch() noexcept { return batch_; }

private:
    LineChannel& channel_;
    std::vector<std::string> batch_;
};

void run_producer(const std::function<void(LineSink&)>& produce, LineChannel& channel) noexcept {
    ChannelSink sink(channel);
    std::exception_ptr error;
    try {
        produce(sink);
    } catch (...) {
        error = std::current_exception();
    }
    channel.close(sink.batch(), std::move(error));
}

}  // namespace

void stream_lines(const std::function<void(LineSink&)>& produce, const LineChunkTaker& take) {
    LineChannel channel;
    std::thread producer(run_producer, std::cref(produce), std::ref(channel));
    std::vector<std::string> lines;
    try {
        while (channel.take(lines)) {
            take(lines);
            lines.clear();
        }
    } catch (...) {
        channel.abandon();
        producer.join();
        throw;
    }
    producer.join();
    if (std::exception_ptr error = channel.error()) std::rethrow_exception(error);
}

void walk_in_background(const std::string& root, const WalkOptions& options, const LineChunkTaker& take) {
    stream_lines([&](LineSink& sink) { walk_tree(root, options, sink); }, take);
}

}  // namespace tavrik
