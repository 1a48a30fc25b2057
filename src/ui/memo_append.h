// Appending lines to the memo: the rule for where a new line starts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "listing/line_block.h"

namespace tavrik::ui {

class MemoView;

// The text that adding `lines` one by one appends to a memo whose text is
// empty or ends in a line break (`at_line_start`) or does not. Per line S:
// at a line start S + line break is appended, otherwise line break + S (which
// leaves the text ending in a line break only when S is empty).
std::string memo_append_text(bool at_line_start, const std::vector<std::string>& lines);

// Adds lines [first, last) of `lines` (bytes, shown as ui/byte_text.h says)
// to the end of the memo's text as one edit, whatever the caret or
// selection; the caret ends after the inserted text. No undo step.
void memo_add_lines(MemoView& memo, const LineBlock& lines, std::size_t first, std::size_t last);
void memo_add_lines(MemoView& memo, const std::vector<std::string>& lines);

// Adds one line, as above.
void memo_add_line(MemoView& memo, const std::string& line);

}  // namespace tavrik::ui
