#include "listing/worker_pool.h"

#include <limits.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <exception>

namespace tavrik {
namespace {

// A worker's calls are a few frames deep; the sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kWorkerStack = 4 << 20;
#else
constexpr std::size_t kWorkerStack = 256 << 10;
#endif

// Each thread's first allocation may make it a heap of its own (an arena),
// reserving 64 MB of address space at once: under a limit on address space
// (ulimit -v) a few workers would take what the walk needs. There, every
// thread shares the one heap.
void share_one_heap_where_address_space_is_limited() noexcept {
    static const bool once = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)once;
}

}  // namespace

WorkerPool::WorkerPool(unsigned most, std::function<void()> body) : most_(most), body_(std::move(body)) {
    threads_.reserve(most);
    if (most > 0) share_one_heap_where_address_space_is_limited();
}

WorkerPool::~WorkerPool() {
    std::vector<pthread_t> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
}

bool WorkerPool::add() noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (stopping_ || shrunk() || threads_.size() >= most_) return false;
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0) return false;
        ::pthread_attr_setstacksize(&attr, std::max(kWorkerStack, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
        pthread_t thread{};
        const int started = ::pthread_create(&thread, &attr, &WorkerPool::run, this);
        ::pthread_attr_destroy(&attr);
        if (started != 0) return false;  // fewer threads than asked for only makes the walk slower
        threads_.push_back(thread);      // reserved: no allocation
        size_.fetch_add(1, std::memory_order_release);
        return true;
    } catch (const std::exception&) {  // the lock refused
        return false;
    }
}

void WorkerPool::leave_for_want() noexcept {
    shrunk_.store(true, std::memory_order_relaxed);
    size_.fetch_sub(1, std::memory_order_release);
}

void WorkerPool::stop() noexcept {
    try {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    } catch (const std::exception&) {
        shrunk_.store(true, std::memory_order_relaxed);
    }
}

void* WorkerPool::run(void* pool) noexcept {
    static_cast<WorkerPool*>(pool)->body_();
    return nullptr;
}

}  // namespace tavrik
