// The attribute filter: six tri-state boxes into two masks, and the match test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik {

// The state of one filter box; the values are those the check box stores.
enum class FilterState : int { Unchecked = 0, Checked = 1, Grayed = 2 };

// The boxes in order ReadOnly, Hidden, System, Volume, Directory, Archive
// (bits 0x01 to 0x20).
using FilterStates = std::array<FilterState, 6>;

struct AttrMasks {
    std::uint32_t attr_ex = 0;  // bits that must be clear (unchecked boxes)
    std::uint32_t attr_or = 0;  // bits that do not matter (grayed boxes)
};

// Derives both masks from scratch.
AttrMasks masks_from_states(const FilterStates& states) noexcept;

// The mask labels: "OR:" and "EX:" followed by the mask in upper-case hex.
std::string or_label(const AttrMasks& masks);
std::string ex_label(const AttrMasks& masks);

// The match test: ((word XOR attr_ex) OR attr_or) == 0x3F. A word with any
// bit above 0x20 never matches.
inline bool attr_matches(std::uint32_t word, const AttrMasks& masks) noexcept {
    return ((word ^ masks.attr_ex) | masks.attr_or) == 0x3Fu;
}

// The low bits whose value the masks decide on (those not grayed).
inline std::uint32_t decisive_bits(const AttrMasks& masks) noexcept { return ~masks.attr_or & 0x3Fu; }

// One click on a box: unchecked -> grayed -> checked -> unchecked.
FilterState next_filter_state(FilterState state) noexcept;

// Parses six characters, one a box: "-" unchecked, "+" checked, "?" or "."
// grayed.
std::optional<FilterStates> parse_filter_states(std::string_view text) noexcept;

// The six characters that parse_filter_states() reads back as `states`.
std::string filter_states_text(const FilterStates& states);

}  // namespace tavrik
