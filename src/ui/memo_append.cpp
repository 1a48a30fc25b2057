#include "ui/memo_append.h"

#include "ui/memo_view.h"

namespace tavrik::ui {

std::string memo_append_text(bool at_line_start, const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        if (at_line_start) {
            text += line;
            text += '\n';
        } else {
            text += '\n';
            text += line;
            at_line_start = line.empty();
        }
    }
    return text;
}

void memo_add_lines(MemoView& memo, const LineBlock& lines, std::size_t first, std::size_t last) {
    if (first >= last) return;
    // At a line start the block's own bytes (each line and its break) are
    // the text to append, in one piece.
    if (memo.endsAtLineStart()) return memo.appendBytes(lines.text(first, last));
    // After text typed without a line break the break goes before each line,
    // until an empty line leaves the text at a line start again.
    std::string text;
    bool at_line_start = false;
    for (; first < last && !at_line_start; ++first) {
        text += '\n';
        text += lines.line(first);
        at_line_start = lines.line(first).empty();
    }
    text += lines.text(first, last);
    memo.appendBytes(text);
}

void memo_add_lines(MemoView& memo, const std::vector<std::string>& lines) {
    memo.appendBytes(memo_append_text(memo.endsAtLineStart(), lines));
}

void memo_add_line(MemoView& memo, const std::string& line) { memo_add_lines(memo, std::vector<std::string>{line}); }

}  // namespace tavrik::ui
