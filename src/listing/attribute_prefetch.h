// Reading entries' attribute words ahead of the walk, on worker threads.
//
// The walk hands each directory's entries over as a batch and then asks for
// the words in order. Workers compute them ahead (the newest batch first,
// since the walk descends into it next); when the walk reaches an entry no
// worker has taken yet, it computes the word itself, so a batch never waits
// on a queue. Results are only ever consumed in order on the walking
// thread, so what the walk does with them is the same as without workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/directory_stream.h"

namespace tavrik {

class AttributePrefetcher {
public:
    // Starts `workers` threads (0: none; every word is then computed on the
    // walking thread).
    explicit AttributePrefetcher(unsigned workers);
    ~AttributePrefetcher();
    AttributePrefetcher(const AttributePrefetcher&) = delete;
    AttributePrefetcher& operator=(const AttributePrefetcher&) = delete;

    // The words of one directory's entries. Lives on the walk's stack; its
    // destructor withdraws it and waits until no worker touches it, also when
    // an exception unwinds the walk.
    class Batch {
    public:
        Batch(AttributePrefetcher& owner, const std::string& directory,
              const std::vector<DirectoryEntry>& entries, std::uint32_t wanted);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // The attribute word of entry `index` (waits for a worker that has
        // already taken it, computes it here otherwise).
        std::uint32_t word(std::size_t index);

    private:
        friend class AttributePrefetcher;
        enum : std::uint8_t { kPending = 0, kTaken = 1, kDone = 2 };

        // Computes entry `index` if nobody has taken it yet.
        void compute_if_pending(std::size_t index, std::string& path_buffer) noexcept;

        AttributePrefetcher& owner_;
        const std::string& directory_;
        const std::vector<DirectoryEntry>& entries_;
        const std::uint32_t wanted_;
        std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
        std::unique_ptr<std::uint32_t[]> words_;
        std::atomic<std::size_t> next_{0};  // the next index a worker takes
        int users_ = 0;                     // workers inside; guarded by owner_.mutex_
        bool listed_ = false;               // in owner_.active_; guarded by owner_.mutex_
        std::string path_buffer_;           // the walking thread's own
    };

    bool has_workers() const noexcept { return !threads_.empty(); }

private:
    void run_worker() noexcept;
    void submit(Batch& batch);
    void withdraw(Batch& batch);

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable batch_released_;
    std::vector<Batch*> active_;                 // newest last
    std::atomic<std::uint64_t> generation_{0};   // bumped at every submit
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The number of worker threads to use for `requested` threads in all
// (0: chosen from the number of processors).
unsigned prefetch_workers_for(unsigned requested) noexcept;

}  // namespace tavrik
