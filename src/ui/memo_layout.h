// The memo's layout cache: the lines in view laid out for the screen, and
// the measures the scroll range and the caret's moves take from layouts.
// Only lines in view (or the one asked for) are ever laid out; with word
// wrap a line takes as many rows as it needs.
#pragma once

#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/memo_caret.h"
#include "ui/text_store.h"

class QWidget;

namespace tavrik::ui {

class MemoLayout {
public:
    using Pos = TextStore::Pos;

    // Space around the text, as QPlainTextEdit's document margin.
    static constexpr int kMargin = 4;

    // A line of text laid out for the screen, at `top` in the view.
    struct Laid {
        std::int64_t line = 0;
        Pos start = 0;  // the line's first position
        int top = 0;
        std::unique_ptr<QTextLayout> layout;
        int height() const;
    };

    // The end of the scroll range (which counts lines of text). Whole
    // lines down to the last fill the view from `maximum` down, as long as
    // what they leave empty below is less than a row. Otherwise (a tall
    // wrapped line above them, or a last line taller than the view) the end
    // of the range shows the view from its bottom edge up (`from_bottom`),
    // its top line `first_line` cut at the top.
    struct Bottom {
        std::int64_t maximum = 0;
        bool from_bottom = false;
        std::int64_t first_line = 0;
    };

    // Lays out `store`'s lines in `widget`'s font for `view` (its viewport),
    // an input method's text shown at `caret`. All three outlive the cache.
    MemoLayout(const TextStore& store, const MemoCaret& caret, const QWidget& widget, QWidget& view);

    bool word_wrap() const noexcept { return word_wrap_; }
    void set_word_wrap(bool wrap);
    // An input method's text not yet committed, shown at the caret.
    const QString& preedit() const noexcept { return preedit_; }
    void set_preedit(QString text);
    // Forgets the lines laid out: the text, the font or the view's size changed.
    void invalidate() noexcept { valid_ = false; }

    // The width rows wrap at.
    int text_width() const;
    // One line laid out, with the input method's text if it is the caret's.
    std::unique_ptr<QTextLayout> layout_line(std::int64_t line) const;
    int line_height(std::int64_t line) const;
    // The lines in view, from `first` down, or (`from_bottom`) from the
    // view's bottom edge up; kept until invalidate() or other arguments.
    const std::vector<Laid>& in_view(std::int64_t first, bool from_bottom) const;
    // The first line that puts `line`'s row ending `row_bottom` pixels below
    // the line's top at the bottom of the view, whole lines above it.
    std::int64_t top_showing(std::int64_t line, int row_bottom) const;
    Bottom bottom() const;

    // The next (previous) place of the caret from `pos` by characters or
    // words, within its line; across a line break to the next (previous) line.
    Pos next_position(Pos pos, QTextLayout::CursorMode mode) const;
    Pos previous_position(Pos pos, QTextLayout::CursorMode mode) const;
    // `rows` rows on screen down (up, when negative) from `pos`, at the
    // column `goal_x` (set from `pos` when it is -1).
    Pos vertical_position(Pos pos, int rows, int& goal_x) const;
    // The start (`end`: the end) of the row on screen that holds `pos`.
    Pos row_edge(Pos pos, bool end) const;

private:
    std::unique_ptr<QTextLayout> layout_text(std::int64_t line, QString text) const;
    void relayout(std::int64_t first, bool from_bottom) const;

    const TextStore& store_;
    const MemoCaret& caret_;
    const QWidget& widget_;
    QWidget& view_;
    bool word_wrap_ = true;
    QString preedit_;
    mutable std::vector<Laid> laid_;
    mutable bool valid_ = false;
    mutable std::int64_t laid_first_ = 0;
    mutable bool laid_from_bottom_ = false;
};

}  // namespace tavrik::ui
