/*
 * Derives from the masks and the lines' fields which bits must be exact, from those the calls each
 * entry costs, and from these the workers to start with.
 */
#include "listing/walk_plan.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "runtime/attribute_word.h"

namespace tavrik {

unsigned usable_processors() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails with EINVAL where the kernel's mask is wider than cpu_set_t; the count below then
    // stands in.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

WalkPlan plan_walk(const AttrMasks& masks, unsigned threads, const FieldNeeds& needs) noexcept {
    WalkPlan plan;
    // The Directory bit is always needed: it decides the descent; a field
    // that shows the word needs all of it.
    plan.wanted = decisive_bits(masks) | faDirectory | (needs.exact_word ? faAnyFile : 0u);
    plan.details_per_entry = needs.any_details();
    plan.details = {needs.birth, needs.target};
    plan.status_per_entry = (plan.wanted & faReadOnly) != 0;
    plan.dos_attributes_per_entry = wants_dos_attributes(plan.wanted);
    if (threads > 0) {
        // No wrap below zero, as threads is at least 1 here: 1 gives no workers, 100 gives 64.
        plan.workers = std::min(threads - 1, kMaxAdaptiveWorkers);
        return plan;
    }
    plan.adaptive = true;
    // Reads the three per-entry flags, so they must be set before this. With calls, 4 processors
    // give 4 workers, 16 give 8.
    if (plan.calls_per_entry() > 0) {
        const unsigned processors = usable_processors();
        plan.workers = processors <= 1 ? 0 : std::min(processors, kMaxWorkers);
    }
    return plan;
}

}  // namespace tavrik
