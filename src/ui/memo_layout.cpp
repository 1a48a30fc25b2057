/*
 * Lines of the store become Qt text layouts, and drawing, scrolling and caret moves are measured
 * from these. The lines in view are kept between calls and rebuilt after invalidate() or for
 * another top line or direction; the other queries lay out the lines they need afresh and drop
 * them. Offsets within a line index its QString, so a position is the line's start plus such an
 * offset.
 */
#include "ui/memo_layout.h"

#include <QFontMetrics>
#include <QTextOption>
#include <QWidget>

#include <climits>
#include <cmath>
#include <utility>

namespace tavrik::ui {

namespace {

// QPlainTextEdit's default distance between tab stops.
constexpr qreal kTabStop = 80;

QString qstring_of(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

int MemoLayout::Laid::height() const { return static_cast<int>(std::ceil(layout->boundingRect().height())); }

MemoLayout::MemoLayout(const TextStore& store, const MemoCaret& caret, const QWidget& widget, QWidget& view)
    : store_(store), caret_(caret), widget_(widget), view_(view) {}

void MemoLayout::set_word_wrap(bool wrap) {
    word_wrap_ = wrap;
    invalidate();
}

void MemoLayout::set_preedit(QString text) {
    preedit_ = std::move(text);
    invalidate();
}

// At least 1, since a view narrower than both margins would give a negative width: 6 pixels less 8
// is -2.
int MemoLayout::text_width() const { return std::max(1, view_.width() - 2 * kMargin); }

std::unique_ptr<QTextLayout> MemoLayout::layout_text(std::int64_t line, QString text) const {
    auto layout = std::make_unique<QTextLayout>(text, widget_.font(), &view_);
    QTextOption option;
    option.setWrapMode(word_wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // The text passed in already holds the input method's text at the caret, so the underline
    // starts at the caret's offset and runs for its length.
    if (!preedit_.isEmpty() && line == store_.line_of(caret_.position())) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(caret_.position() - store_.line_start(line));
        range.length = static_cast<int>(preedit_.size());
        range.format.setFontUnderline(true);
        layout->setFormats({range});
    }
    // Unwrapped, a row is as wide as Qt's text layout can measure (its
    // fixed-point maximum, as QPlainTextEdit lays out unwrapped text).
    const qreal width = word_wrap_ ? text_width() : INT_MAX / 256.0 - 1;
    qreal y = 0;
    layout->beginLayout();
    // Each row takes the text the one before left over, and the loop ends when none is left; an
    // empty line still gets one row and so has a height.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return layout;
}

std::unique_ptr<QTextLayout> MemoLayout::layout_line(std::int64_t line) const {
    QString text = qstring_of(store_.line_text(line));
    if (!preedit_.isEmpty() && line == store_.line_of(caret_.position()))
        text.insert(static_cast<qsizetype>(caret_.position() - store_.line_start(line)), preedit_);
    return layout_text(line, std::move(text));
}

// This lays the whole line out on each call, so callers stop asking as soon as the view is full.
int MemoLayout::line_height(std::int64_t line) const {
    return static_cast<int>(std::ceil(layout_line(line)->boundingRect().height()));
}

void MemoLayout::relayout(std::int64_t first, bool from_bottom) const {
    laid_.clear();
    const int bottom = view_.height();
    // From the bottom, the last line's bottom is at the view's bottom edge
    // and the lines above it fill the view up, the first of them cut at the
    // top if it does not fit: so the last lines show whatever wraps.
    int y = kMargin;
    // From the bottom the loop must reach the last line even past the view's height, because the
    // shift below needs the full height.
    for (std::int64_t line = first; line < store_.line_count() && (from_bottom || y < bottom); ++line) {
        Laid laid;
        laid.line = line;
        laid.start = store_.line_start(line);
        laid.top = y;
        laid.layout = layout_line(line);
        y += laid.height();
        laid_.push_back(std::move(laid));
    }
    if (from_bottom) {
        // In a view 100 high, two lines of 60 end at 124; the shift of 24 puts their tops at -20
        // and 40, and the last ends at 100.
        const int shift = y - bottom;
        for (Laid& laid : laid_) laid.top -= shift;
    }
    valid_ = true;
    laid_first_ = first;
    laid_from_bottom_ = from_bottom;
}

const std::vector<MemoLayout::Laid>& MemoLayout::in_view(std::int64_t first, bool from_bottom) const {
    if (!valid_ || first != laid_first_ || from_bottom != laid_from_bottom_) relayout(first, from_bottom);
    return laid_;
}

std::int64_t MemoLayout::top_showing(std::int64_t line, int row_bottom) const {
    const int room = view_.height() - kMargin;
    int used = row_bottom;
    std::int64_t top = line;
    while (top > 0) {
        const int height = line_height(top - 1);
        // With room for 96 and rows of 20, a row bottom of 20 takes three lines above it (80); a
        // fourth would need 100.
        if (used + height > room) break;
        used += height;
        --top;
    }
    return top;
}

MemoLayout::Bottom MemoLayout::bottom() const {
    const int room = view_.height() - kMargin;
    const std::int64_t last = store_.line_count() - 1;
    int used = line_height(last);
    // The last line alone is taller than the view: its own value shows its
    // top, one more its bottom.
    if (used > room) return {last + 1, true, last};
    std::int64_t top = last;
    while (top > 0) {
        const int height = line_height(top - 1);
        if (used + height > room) break;
        used += height;
        --top;
    }
    // At least 1: with a row of 0 the test below could not accept even a view filled exactly.
    const int row = std::max(1, QFontMetrics(widget_.font()).lineSpacing());
    // With room for 96 and rows of 16, two last lines use 32. If the line above is 80 high it does
    // not fit and 64 stays empty, so the range ends at the view from the bottom, with that line
    // cut at the top. When top is 0 the whole text fits and there is nothing to scroll.
    if (top == 0 || room - used < row) return {top, false, top};
    return {top, true, top - 1};
}

MemoLayout::Pos MemoLayout::next_position(Pos pos, QTextLayout::CursorMode mode) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    const Pos end = store_.line_end(line);
    // A line break counts as one position, so one step leads to the next line's start; at the
    // text's end the position stays.
    if (pos >= end) return std::min(pos + 1, store_.size());
    // Cursor stops depend on the text alone, so no rows are made, and the input method's text is
    // left out.
    const QTextLayout layout(qstring_of(store_.line_text(line)), widget_.font());
    return start + layout.nextCursorPosition(static_cast<int>(pos - start), mode);
}

MemoLayout::Pos MemoLayout::previous_position(Pos pos, QTextLayout::CursorMode mode) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    if (pos <= start) return std::max<Pos>(pos - 1, 0);
    const QTextLayout layout(qstring_of(store_.line_text(line)), widget_.font());
    return start + layout.previousCursorPosition(static_cast<int>(pos - start), mode);
}

MemoLayout::Pos MemoLayout::vertical_position(Pos pos, int rows, int& goal_x) const {
    std::int64_t line = store_.line_of(pos);
    auto layout = layout_line(line);
    const int offset = static_cast<int>(pos - store_.line_start(line));
    int row = layout->lineForTextPosition(offset).lineNumber();
    // Taken only when unset and handed back to the caller, so a caret that passes through a short
    // line returns to its old column on a longer one.
    if (goal_x < 0) goal_x = static_cast<int>(layout->lineAt(row).cursorToX(offset));
    for (; rows < 0; ++rows) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
            // Going up enters the line above at its last row, going down enters the next at its
            // first; the layout is replaced only when a line is crossed.
            layout = layout_line(--line);
            row = layout->lineCount() - 1;
        } else {
            break;
        }
    }
    for (; rows > 0; --rows) {
        if (row + 1 < layout->lineCount()) {
            ++row;
        } else if (line + 1 < store_.line_count()) {
            layout = layout_line(++line);
            row = 0;
        } else {
            break;
        }
    }
    // A column beyond the row's text gives the row's last place.
    return store_.line_start(line) + layout->lineAt(row).xToCursor(goal_x);
}

MemoLayout::Pos MemoLayout::row_edge(Pos pos, bool end) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    const auto layout = layout_line(line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(pos - start));
    if (!end) return start + row.textStart();
    // This edge is also the next row's start: "ab cd" wrapped after the space has a first row of
    // length 3, and the caret at 3 would show on the second row, so the end becomes 2.
    int edge = row.textStart() + row.textLength();
    // A wrapped row ends before the space it wrapped at.
    if (row.lineNumber() + 1 < layout->lineCount() && edge > row.textStart() && layout->text().at(edge - 1).isSpace())
        --edge;
    return start + edge;
}

}  // namespace tavrik::ui
