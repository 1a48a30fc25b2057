/*
 * Puts a directory's entries in name order, either one slice at a time or, in take_sorted, after
 * gathering all its slices. The details must stay in step with the records, so where there are
 * any, both are rearranged by one shared order.
 */
#include "listing/entry_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tavrik {
namespace {

// The first non-empty slice hands over its whole buffer; later ones are moved in element by
// element.
template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    if (to.empty()) {
        to = std::move(from);
    } else {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
    from = {};
}

// `order` must hold each index once, as an item is moved out when its turn comes: {1, 2, 0} gives
// items 1, 2 and 0.
template <typename T>
std::vector<T> permuted(std::vector<T>& items, const std::vector<std::uint32_t>& order) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const std::uint32_t i : order) out.push_back(std::move(items[i]));
    items = {};
    return out;
}

// std::string compares its bytes as unsigned char, as strcmp does.
bool by_name(const EntryRecord& a, const EntryRecord& b) noexcept { return a.entry.name < b.entry.name; }

}  // namespace

// Moves the records alone, so details have to be filled after it, not before.
void sort_by_name(std::vector<EntryRecord>& records) { std::sort(records.begin(), records.end(), by_name); }

void take_sorted(DirectorySource& source, DirectoryListing& listing) {
    std::vector<EntryRecord> records = std::move(listing.records);
    std::vector<EntryDetails> details = std::move(listing.details);
    listing.records = {};
    listing.details = {};
    while (listing.more) {
        source.next_slice(listing);
        append_moved(records, listing.records);
        append_moved(details, listing.details);
    }
    // Slices sorted singly need not be sorted together: a, d followed by b, c still has to be
    // sorted.
    if (std::is_sorted(records.begin(), records.end(), by_name)) {
        listing.records = std::move(records);
        listing.details = std::move(details);
        return;
    }
    if (details.size() != records.size()) {
        // Nothing in step with the records: sorted in place, no copy.
        std::sort(records.begin(), records.end(), by_name);
        listing.records = std::move(records);
        return;
    }
    std::vector<std::uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return by_name(records[a], records[b]); });
    listing.records = permuted(records, order);
    listing.details = permuted(details, order);
}

}  // namespace tavrik
