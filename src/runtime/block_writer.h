// A thread of its own that writes a file's blocks while their maker goes on.
//
// For a regular file, which never waits on a reader. Blocks are written in
// the order given, the same bytes in the same blocks. They reach the thread
// in chunks through a bounded queue, a chunk when it is full. The whole
// blocks of a chunk go to the system in one write: one write(2) per 128
// bytes costs the thread about as long as a whole walk of the same lines,
// so the thread could not keep up with the walk.
//
// The first block that fails stops the thread: no later block is written,
// and the maker learns of it at its next put() and from finish(). The block
// that failed is the one holding the first byte the system did not take (as
// when each block had its own write). Each block carries a mark of the
// maker's choosing, told back for the block that failed (the text file marks
// a block with its line).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrik {

class BlockWriter {
public:
    static constexpr std::size_t kMaxBlock = 128;
    // 32 KiB per hand-over: one wake-up of the thread per 256 blocks keeps
    // the maker's cost per block at a copy.
    static constexpr std::size_t kChunkBlocks = 256;
    // 256 KiB in flight at most: enough that the maker never waits on a file
    // that keeps up (a few milliseconds of writes), little enough that a walk
    // is never far ahead of a file that fails.
    static constexpr std::size_t kChunks = 8;

    struct Settings {
        int fd = -1;
        // Set when a block fails, so that the maker can stop without waiting
        // for its next put() (the walk reads it at each entry).
        std::atomic<bool>* raise_on_failure = nullptr;
    };

    // Starts the thread; throws std::system_error when it cannot start.
    explicit BlockWriter(const Settings& settings);
    // finish(), its result unused.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Queues a block of at most kMaxBlock bytes, waiting while the queue is
    // full. Returns false, queuing nothing, once a block has failed.
    bool put(std::string_view block, std::uint64_t mark);

    // Hands over what is queued, waits until it is written or a block has
    // failed, and ends the thread. Returns 0 or the errno of the failure.
    int finish() noexcept;

    // Whether a block has failed; then error() and failed_mark() tell which.
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    int error() const noexcept { return error_; }
    std::uint64_t failed_mark() const noexcept { return failed_mark_; }
    // The mark of the last block written (0 before the first).
    std::uint64_t written_mark() const noexcept { return written_mark_.load(std::memory_order_relaxed); }

private:
    struct Chunk {
        std::size_t count = 0;  // blocks
        std::size_t used = 0;   // bytes
        std::uint32_t ends[kChunkBlocks];
        std::uint64_t marks[kChunkBlocks];
        char bytes[kChunkBlocks * kMaxBlock];
    };

    void run() noexcept;
    // Writes the chunk's blocks; false when one failed (then recorded).
    bool write_chunk(const Chunk& chunk) noexcept;
    void submit(Chunk* chunk);
    Chunk* take_free();

    const Settings settings_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    Chunk* current_ = nullptr;  // the maker's, being filled

    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits for chunks or the end
    std::condition_variable room_;  // the maker waits for a free chunk
    std::vector<Chunk*> free_;
    std::deque<Chunk*> full_;
    bool finishing_ = false;

    std::atomic<bool> failed_{false};
    int error_ = 0;                  // written before failed_ is set
    std::uint64_t failed_mark_ = 0;  // likewise
    std::atomic<std::uint64_t> written_mark_{0};
    std::thread thread_;
};

}  // namespace tavrik
