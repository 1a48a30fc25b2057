/*
 * Turns the six box states into the masks that attr_matches() tests, steps one box per click, and
 * converts the states to and from text. Position ties these together: box i owns bit 1 << i and
 * character i. Nothing is kept between calls.
 */
#include "listing/attr_filter.h"

#include "runtime/format.h"

namespace tavrik {

AttrMasks masks_from_states(const FilterStates& states) noexcept {
    AttrMasks masks;
    std::uint32_t bit = 0x01;
    for (const FilterState state : states) {
        switch (state) {
            case FilterState::Unchecked: masks.attr_ex |= bit; break;
            case FilterState::Grayed: masks.attr_or |= bit; break;
            case FilterState::Checked: break;
        }
        bit <<= 1;
    }
    return masks;
}

std::string or_label(const AttrMasks& masks) { return format("OR:%x", {masks.attr_or}); }

std::string ex_label(const AttrMasks& masks) { return format("EX:%x", {masks.attr_ex}); }

FilterState next_filter_state(FilterState state) noexcept {
    switch (state) {
        case FilterState::Unchecked: return FilterState::Grayed;
        case FilterState::Grayed: return FilterState::Checked;
        case FilterState::Checked: break;
    }
    return FilterState::Unchecked;
}

std::optional<FilterStates> parse_filter_states(std::string_view text) noexcept {
    FilterStates states{};
    if (text.size() != states.size()) return std::nullopt;
    for (std::size_t i = 0; i < states.size(); ++i) {
        switch (text[i]) {
            case '-': states[i] = FilterState::Unchecked; break;
            case '+': states[i] = FilterState::Checked; break;
            case '?':
            case '.': states[i] = FilterState::Grayed; break;  // "." is no wildcard of the shell
            default: return std::nullopt;
        }
    }
    return states;
}

// Grayed is written as '?' only, so text that used '.' comes back different although its states
// are the same.
std::string filter_states_text(const FilterStates& states) {
    std::string text;
    for (FilterState state : states) {
        switch (state) {
            case FilterState::Unchecked: text += '-'; break;
            case FilterState::Checked: text += '+'; break;
            case FilterState::Grayed: text += '?'; break;
        }
    }
    return text;
}

}  // namespace tavrik
