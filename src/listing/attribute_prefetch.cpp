#include "listing/attribute_prefetch.h"

#include <algorithm>

#include "runtime/attribute_word.h"

namespace tavrik {
namespace {

// Busy-waiting is right here: a word takes a couple of microseconds, far
// less than putting the walking thread to sleep and waking it.
void pause_briefly(unsigned& spins) {
    if (++spins < 1024) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

// Workers take runs of neighbouring entries: neighbours tend to share the
// file system's metadata blocks, and threads reading the same block slow each
// other down far more than threads reading different ones.
constexpr std::size_t kChunk = 16;

// Beyond this many workers the kernel's metadata calls stop getting faster.
constexpr unsigned kMaxWorkers = 8;

}  // namespace

unsigned prefetch_workers_for(unsigned requested) noexcept {
    if (requested == 0) {
        const unsigned processors = std::thread::hardware_concurrency();
        requested = processors == 0 ? 1 : processors;
    }
    return std::min(requested - 1, kMaxWorkers);
}

AttributePrefetcher::AttributePrefetcher(unsigned workers) {
    threads_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for only makes the walk slower.
    }
}

AttributePrefetcher::~AttributePrefetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void AttributePrefetcher::submit(Batch& batch) {
    if (threads_.empty() || batch.entries_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        active_.push_back(&batch);
        batch.listed_ = true;
    }
    generation_.fetch_add(1, std::memory_order_release);
    work_ready_.notify_all();
}

void AttributePrefetcher::withdraw(Batch& batch) {
    std::unique_lock lock(mutex_);
    if (batch.listed_) {
        active_.erase(std::find(active_.begin(), active_.end(), &batch));
        batch.listed_ = false;
    }
    batch_released_.wait(lock, [&] { return batch.users_ == 0; });
}

void AttributePrefetcher::run_worker() noexcept {
    std::string path_buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !active_.empty(); });
        if (stopping_) return;
        Batch* batch = active_.back();
        ++batch->users_;
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        lock.unlock();

        const std::size_t count = batch->entries_.size();
        bool exhausted = false;
        for (;;) {
            // A newer batch belongs to a directory the walk is about to
            // enter: go and help there first.
            if (generation_.load(std::memory_order_acquire) != generation) break;
            const std::size_t first = batch->next_.fetch_add(kChunk, std::memory_order_relaxed);
            if (first >= count) {
                exhausted = true;
                break;
            }
            const std::size_t end = std::min(first + kChunk, count);
            for (std::size_t index = first; index < end; ++index) batch->compute_if_pending(index, path_buffer);
        }

        lock.lock();
        if (exhausted && batch->listed_) {
            active_.erase(std::find(active_.begin(), active_.end(), batch));
            batch->listed_ = false;
        }
        if (--batch->users_ == 0) batch_released_.notify_all();
    }
}

AttributePrefetcher::Batch::Batch(AttributePrefetcher& owner, const std::string& directory,
                                  const std::vector<DirectoryEntry>& entries, std::uint32_t wanted)
    : owner_(owner),
      directory_(directory),
      entries_(entries),
      wanted_(wanted),
      states_(new std::atomic<std::uint8_t>[entries.size()]),
      words_(new std::uint32_t[entries.size()]) {
    for (std::size_t i = 0; i < entries.size(); ++i) states_[i].store(kPending, std::memory_order_relaxed);
    owner_.submit(*this);
}

AttributePrefetcher::Batch::~Batch() {
    if (owner_.has_workers()) owner_.withdraw(*this);
}

void AttributePrefetcher::Batch::compute_if_pending(std::size_t index, std::string& path_buffer) noexcept {
    std::uint8_t expected = kPending;
    if (!states_[index].compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) return;
    const DirectoryEntry& entry = entries_[index];
    std::uint32_t word = 0;
    try {
        path_buffer.assign(directory_);
        path_buffer += '/';
        path_buffer += entry.name;
        word = attribute_word(path_buffer, entry.name, entry.type, wanted_);
    } catch (...) {
        // Out of memory for the path: leave the entry to the walking thread,
        // whose failure then surfaces as the walk's own exception.
        states_[index].store(kPending, std::memory_order_release);
        return;
    }
    words_[index] = word;
    states_[index].store(kDone, std::memory_order_release);
}

std::uint32_t AttributePrefetcher::Batch::word(std::size_t index) {
    if (states_[index].load(std::memory_order_acquire) == kPending) {
        std::uint8_t expected = kPending;
        if (states_[index].compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
            const DirectoryEntry& entry = entries_[index];
            path_buffer_.assign(directory_);
            path_buffer_ += '/';
            path_buffer_ += entry.name;
            // Marked done without a store of its own: only this thread reads
            // an entry's word after it has been handed out.
            return attribute_word(path_buffer_, entry.name, entry.type, wanted_);
        }
    }
    // A worker has the entry: rather than wait idle, take later entries that
    // nobody has taken yet.
    unsigned spins = 0;
    std::size_t ahead = index + 1;
    for (;;) {
        const std::uint8_t state = states_[index].load(std::memory_order_acquire);
        if (state == kDone) return words_[index];
        if (state == kPending) return word(index);  // a worker gave it back
        while (ahead < entries_.size() && states_[ahead].load(std::memory_order_relaxed) != kPending) ++ahead;
        if (ahead < entries_.size()) {
            compute_if_pending(ahead, path_buffer_);
        } else {
            pause_briefly(spins);
        }
    }
}

}  // namespace tavrik
