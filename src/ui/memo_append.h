// Appending lines to the memo: the rule for where a new line starts.
#pragma once

#include <string>
#include <vector>

class QPlainTextEdit;

namespace tavrik::ui {

// The text that adding `lines` one by one appends to a memo whose text is
// empty or ends in a line break (`at_line_start`) or does not. Per line S:
// at a line start S + line break is appended, otherwise line break + S (which
// leaves the text ending in a line break only when S is empty).
std::string memo_append_text(bool at_line_start, const std::vector<std::string>& lines);

// Adds `lines` (bytes, shown as ui/byte_text.h says) to the end of the memo's text as one edit,
// whatever the caret or selection; the caret ends after the inserted text.
void memo_add_lines(QPlainTextEdit& memo, const std::vector<std::string>& lines);

// Adds one line, as above.
void memo_add_line(QPlainTextEdit& memo, const std::string& line);

}  // namespace tavrik::ui
