#include "ui/memo_append.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/byte_text.h"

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

namespace {

// The document keeps its text as blocks; the text is empty or ends in a line
// break exactly when its last block is empty. This avoids copying out a memo
// that may hold hundreds of thousands of lines.
bool ends_at_line_start(const QPlainTextEdit& memo) { return memo.document()->lastBlock().text().isEmpty(); }

}  // namespace

void memo_add_lines(QPlainTextEdit& memo, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const std::string text = memo_append_text(ends_at_line_start(memo), lines);
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text_of_bytes(text));
    memo.setTextCursor(cursor);
}

void memo_add_line(QPlainTextEdit& memo, const std::string& line) { memo_add_lines(memo, {line}); }

}  // namespace tavrik::ui
