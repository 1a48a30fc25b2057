#include "listing/read_job.h"

namespace tavrik {
namespace {

// Levels two places are compared over before the deeper one is taken to
// come first (earlier_in_walk).
constexpr unsigned kOrderSteps = 64;

}  // namespace

ReadScope::~ReadScope() {
    // Up the chain while this was likely the last holder of each, one after
    // another rather than a destructor inside a destructor per level: the
    // parent's parent is held here first, so the parent's own destructor
    // (run through its count, which orders it after every other holder)
    // stops at once.
    std::shared_ptr<ReadScope> up = std::move(parent);
    while (up && up.use_count() == 1) {
        std::shared_ptr<ReadScope> next = up->parent;
        up.reset();
        up = std::move(next);
    }
}

bool earlier_in_walk(const ReadScope& a, const ReadScope& b) noexcept {
    const ReadScope* x = &a;
    const ReadScope* y = &b;
    unsigned steps = 0;
    const auto too_far = [&steps] { return ++steps > kOrderSteps; };
    while (x->depth > y->depth) {
        if (too_far()) return true;  // a is the deeper
        x = x->parent.get();
    }
    while (y->depth > x->depth) {
        if (too_far()) return false;
        y = y->parent.get();
    }
    // One below the other: the ancestor comes first.
    if (x == y) return a.depth < b.depth;
    while (x->parent != y->parent) {
        if (too_far()) return false;  // as deep as each other
        x = x->parent.get();
        y = y->parent.get();
    }
    return x->ordinal < y->ordinal;
}

namespace {

// The jobs a destructor on this thread has yet to let go of, linked through
// next_dead (a plain pointer to the outermost destructor's list).
thread_local ReadJobPtr* graveyard = nullptr;

void bury(std::vector<EntryRecord>& records, ReadJobPtr& list) noexcept {
    for (EntryRecord& record : records) {
        if (!record.child) continue;
        ReadJobPtr child = std::static_pointer_cast<ReadJob>(std::move(record.child));
        child->next_dead = std::move(list);
        list = std::move(child);
    }
}

}  // namespace

ReadJob::~ReadJob() {
    // The jobs below are let go of one after another, not by a destructor
    // inside a destructor per level: a chain read ahead may be as deep as
    // the tree. A destructor run inside the loop below hands its children
    // to the loop.
    if (graveyard != nullptr) {
        bury(records, *graveyard);
        return;
    }
    ReadJobPtr list;
    graveyard = &list;
    bury(records, list);
    while (list) {
        ReadJobPtr job = std::move(list);
        list = std::move(job->next_dead);
        job.reset();
    }
    graveyard = nullptr;
}

}  // namespace tavrik
