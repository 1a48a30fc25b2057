#include "listing/read_job.h"

namespace tavrik {
namespace {

// Levels two places are compared over before the deeper one is taken to
// come first (earlier_in_walk).
constexpr unsigned kOrderSteps = 64;

}  // namespace

ReadScope::~ReadScope() {
    // Up the chain while this was the last holder of each: one after
    // another, not a destructor inside a destructor per level.
    std::shared_ptr<ReadScope> up = std::move(parent);
    while (up && up.use_count() == 1) {
        std::shared_ptr<ReadScope> next = std::move(up->parent);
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

ReadJob::~ReadJob() {
    // The jobs below that only these records hold are taken apart here, one
    // after another, linked through next_dead: no destructor runs inside
    // another per level of a chain read ahead.
    ReadJobPtr dead;
    const auto collect = [&dead](std::vector<EntryRecord>& from) noexcept {
        for (EntryRecord& record : from) {
            if (record.child && record.child.use_count() == 1) {
                ReadJobPtr child = std::static_pointer_cast<ReadJob>(std::move(record.child));
                child->next_dead = std::move(dead);
                dead = std::move(child);
            }
        }
    };
    collect(records);
    while (dead) {
        ReadJobPtr job = std::move(dead);
        dead = std::move(job->next_dead);
        collect(job->records);
        // Its records hold no child of their own now: its destructor ends here.
    }
}

}  // namespace tavrik
