// The walk on a thread of its own: every line reaches the consumer once and in
// order while the producer still runs, an error comes after the lines made
// before it, and a consumer that fails stops the producer.
#include "listing/background_walk.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "listing/line_sink.h"
#include "runtime/exceptions.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::TempTree;

std::string line_number(long i) { return "line " + std::to_string(i); }

// Collects what the consumer took, chunk by chunk.
struct Taken {
    std::vector<std::string> lines;
    int chunks = 0;
    LineChunkTaker taker() {
        return [this](std::vector<std::string>& chunk) {
            ++chunks;
            lines.insert(lines.end(), chunk.begin(), chunk.end());
        };
    }
};

TEST(StreamLines, EveryLineOnceInOrderInSeveralChunks) {
    constexpr long kLines = 300'001;  // more than the producer's batch and its bound
    Taken taken;
    stream_lines([](LineSink& sink) {
        for (long i = 0; i < kLines; ++i) sink.put_line(line_number(i));
    }, taken.taker());
    ASSERT_EQ(taken.lines.size(), static_cast<std::size_t>(kLines));
    for (long i = 0; i < kLines; ++i) ASSERT_EQ(taken.lines[static_cast<std::size_t>(i)], line_number(i));
    EXPECT_GT(taken.chunks, 1);
}

// The consumer gets lines while the producer is still making them: the
// producer goes on only once the consumer has taken its first chunk.
TEST(StreamLines, ConsumerTakesLinesWhileTheProducerRuns) {
    std::mutex mutex;
    std::condition_variable taken_cv;
    bool first_taken = false;
    bool producer_saw_it = false;
    Taken taken;
    stream_lines([&](LineSink& sink) {
        for (long i = 0; i < 10'000; ++i) sink.put_line(line_number(i));
        std::unique_lock lock(mutex);
        producer_saw_it = taken_cv.wait_for(lock, std::chrono::seconds(20), [&] { return first_taken; });
        lock.unlock();
        sink.put_line("after");
    }, [&](std::vector<std::string>& chunk) {
        taken.taker()(chunk);
        std::lock_guard lock(mutex);
        first_taken = true;
        taken_cv.notify_all();
    });
    EXPECT_TRUE(producer_saw_it);
    ASSERT_EQ(taken.lines.size(), 10'001u);
    EXPECT_EQ(taken.lines.back(), "after");
}

TEST(StreamLines, ErrorIsRethrownAfterTheLinesMadeBeforeIt) {
    Taken taken;
    try {
        stream_lines([](LineSink& sink) {
            for (long i = 0; i < 5'000; ++i) sink.put_line(line_number(i));  // one batch and a part
            throw EConvertError("bad format");
        }, taken.taker());
        FAIL() << "no exception";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.message(), "bad format");
    }
    ASSERT_EQ(taken.lines.size(), 5'000u);
    EXPECT_EQ(taken.lines.back(), line_number(4'999));
}

// A producer that would never end by itself stops once the consumer failed,
// and has ended when the consumer's exception arrives.
TEST(StreamLines, FailingConsumerStopsTheProducer) {
    std::atomic<bool> producer_ended{false};
    EXPECT_THROW(stream_lines([&](LineSink& sink) {
        try {
            for (long i = 0;; ++i) sink.put_line(line_number(i));
        } catch (...) {
            producer_ended = true;
            throw;
        }
    }, [](std::vector<std::string>&) { throw std::runtime_error("memo full"); }),
                 std::runtime_error);
    EXPECT_TRUE(producer_ended);
}

class WalkInBackground : public ::testing::Test {
protected:
    WalkInBackground() {
        tree.file("a.txt");
        tree.file("sub/b.txt");
        tree.file("sub/deeper/c.txt");
        options.masks = masks_from_states(kStartupFilterStates);
    }
    TempTree tree;
    WalkOptions options;
};

TEST_F(WalkInBackground, SameLinesAsTheWalk) {
    MemoSink memo;
    walk_tree(tree.root(), options, memo);

    Taken taken;
    walk_in_background(tree.root(), options, taken.taker());
    EXPECT_EQ(taken.lines, memo.lines());
}

TEST_F(WalkInBackground, FormatErrorReachesTheCaller) {
    options.format = "%d";
    Taken taken;
    EXPECT_THROW(walk_in_background(tree.root(), options, taken.taker()), EConvertError);
    EXPECT_TRUE(taken.lines.empty());
    EXPECT_EQ(taken.chunks, 0);
}

}  // namespace
}  // namespace tavrik
