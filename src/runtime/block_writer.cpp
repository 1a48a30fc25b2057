/*
 * Copies a caller's blocks into fixed chunks and writes them to a descriptor from a second thread.
 * Chunk pointers circulate: put() takes one from free_ and fills it, submit() queues it on full_,
 * and run() writes it and gives it back. mutex_ guards both lists and finishing_, while failed_ is
 * atomic and publishes the error fields. finish() ends the thread, and the destructor calls it
 * too.
 */
#include "runtime/block_writer.h"

#include <cstring>

#include "runtime/write_all.h"

namespace tavrik {

BlockWriter::BlockWriter(const Settings& settings) : settings_(settings) {
    for (std::size_t i = 0; i < kChunks; ++i) {
        chunks_.push_back(std::make_unique<Chunk>());
        free_.push_back(chunks_.back().get());
    }
    // Started last, once the chunks are in free_, because run() uses the members at once.
    thread_ = std::thread([this] { run(); });
}

BlockWriter::~BlockWriter() { static_cast<void>(finish()); }

bool BlockWriter::put(std::string_view block, std::uint64_t mark) {
    if (failed()) return false;
    if (current_ == nullptr && (current_ = take_free()) == nullptr) return false;
    Chunk& chunk = *current_;
    std::memcpy(chunk.bytes + chunk.used, block.data(), block.size());
    chunk.used += block.size();
    chunk.ends[chunk.count] = static_cast<std::uint32_t>(chunk.used);
    chunk.marks[chunk.count] = mark;
    ++chunk.count;
    if (chunk.count == kChunkBlocks) {
        submit(current_);
        current_ = nullptr;
    }
    return true;
}

BlockWriter::Chunk* BlockWriter::take_free() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return !free_.empty() || failed(); });
    if (failed()) return nullptr;
    Chunk* chunk = free_.back();
    free_.pop_back();
    chunk->count = chunk->used = 0;
    return chunk;
}

void BlockWriter::submit(Chunk* chunk) {
    {
        std::lock_guard lock(mutex_);
        full_.push_back(chunk);
    }
    work_.notify_one();
}

int BlockWriter::finish() noexcept {
    // A joined thread is no longer joinable, so a second call, such as the destructor's after an
    // explicit finish(), only returns the stored result.
    if (!thread_.joinable()) return error_;
    if (current_ != nullptr && current_->count > 0 && !failed()) {
        submit(current_);
    }
    current_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    work_.notify_one();
    thread_.join();
    return error_;
}

void BlockWriter::run() noexcept {
    for (;;) {
        Chunk* chunk;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return !full_.empty() || finishing_; });
            if (full_.empty()) return;  // finishing, everything written
            chunk = full_.front();
            full_.pop_front();
        }
        const bool written = write_chunk(*chunk);
        {
            std::lock_guard lock(mutex_);
            free_.push_back(chunk);
            if (!written) {
                // No later block is written: what is queued goes unread.
                for (Chunk* dropped : full_) free_.push_back(dropped);
                full_.clear();
            }
        }
        // On a failure, failed_ was set before the lock above was taken, so a maker waiting in
        // take_free() cannot miss it.
        room_.notify_one();
        if (!written) return;
    }
}

bool BlockWriter::write_chunk(const Chunk& chunk) noexcept {
    if (chunk.count == 0) return true;
    std::size_t written = 0;
    if (const int err = write_all(settings_.fd, std::string_view(chunk.bytes, chunk.used), written); err != 0) {
        // With ends of 100 and 150 and 100 bytes written, the search passes the first block and
        // stops at index 1, the second.
        std::size_t failed = 0;
        while (chunk.ends[failed] <= written) ++failed;  // the block of the first byte not taken
        error_ = err;
        failed_mark_ = chunk.marks[failed];
        // The release store comes after error_ and failed_mark_, so a thread that sees failed()
        // true also reads their final values.
        failed_.store(true, std::memory_order_release);
        if (settings_.raise_on_failure != nullptr) settings_.raise_on_failure->store(true);
        return false;
    }
    if (chunk.count > 0) written_mark_.store(chunk.marks[chunk.count - 1], std::memory_order_relaxed);
    return true;
}

}  // namespace tavrik
