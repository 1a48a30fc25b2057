/*
 * Shows and edits plain text in a scroll area, painting just the lines laid out for the view.
 * Keys, mouse and input-method events end either in replace(), which changes store_ and goes on to
 * after_edit(), or in a caret move, which goes on to caret_moved(); both scroll to the caret,
 * repaint and emit the signals. layout_ reads store_ and cursor_, so after a change of text the
 * caret is placed first, then the layout is dropped, the scroll range worked out again and the
 * caret brought into view. The vertical scroll bar counts lines, not pixels, and at its maximum
 * the text may be laid out from the view's bottom upward.
 */
#include "ui/memo_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextFormat>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "ui/byte_text.h"
#include "ui/memo_accessible.h"

namespace tavrik::ui {

namespace {

constexpr int kMargin = MemoLayout::kMargin;
// A drag held past the view's edge scrolls a line this often.
constexpr int kAutoScrollMs = 50;

// The user's text as the store keeps it: UTF-8 with "\n" line breaks.
// Pasted "\r\n", a lone "\r" and Qt's paragraph and line separators each
// become one break, as QPlainTextEdit takes them.
std::string store_text_of(const QString& text) {
    QString plain = text;
    if (plain.contains(QLatin1Char('\r')) || plain.contains(QChar::ParagraphSeparator) ||
        plain.contains(QChar::LineSeparator)) {
        // The pair has to go before the lone "\r": the other way round "a\r\nb" would become
        // "a\n\nb", two breaks for one.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    return plain.toStdString();
}

QString qstring_of(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Both halves of a surrogate pair count as word characters, so a word search that steps one QChar
// at a time does not stop between them and cut the pair in two.
bool is_word_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate(); }

// Typed text the memo takes: something printable, not a shortcut (Ctrl
// without AltGr).
bool is_typed_text(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl and Alt together is how AltGr arrives on some platforms, and AltGr types characters on
    // many keyboard layouts, so only Ctrl without Alt turns the text away.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
    // Backspace, Escape and the like can carry a control character as their text; one such
    // character refuses the whole text. Tab is the one control character let through.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) return false;
    return true;
}

}  // namespace

// cursor_ takes store_, and layout_ takes both, so all three work on the same text. Members are
// built in the order the class declares them, whatever the order of this list, which matters to
// whoever moves those fields.
MemoView::MemoView(QWidget* parent)
    : QAbstractScrollArea(parent), cursor_(store_), layout_(store_, cursor_, *this, *viewport()) {
    install_memo_accessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Under load Qt may merge several key presses into one event, so event->text() can hold more
    // than one character; the typing code inserts the whole string.
    setAttribute(Qt::WA_KeyCompression);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // One step is one line, since the bar's value is a line number.
    verticalScrollBar()->setSingleStep(1);
    update_scroll_range();
}

MemoView::~MemoView() = default;

// ---- text -------------------------------------------------------------

QString MemoView::toPlainText() const { return qstring_of(store_.text()); }

QString MemoView::text(Pos from, Pos to) const { return qstring_of(store_.text(from, to)); }

QString MemoView::selectedText() const { return text(selectionStart(), selectionEnd()); }

// Replaces the whole text, also when the view is read-only. The caret goes to 0 before
// after_edit(), which looks up the caret's line and must not do so with a position from the old
// text. The preedit is dropped too, or it would be laid into the new text.
void MemoView::setPlainText(const QString& text) {
    store_.reset(store_text_of(text));
    cursor_.place(0);
    layout_.set_preedit(QString());
    verticalScrollBar()->setValue(0);
    after_edit();
}

// Adds to the end whatever read_only_ says, and takes the caret and the view there. The undo step
// is closed at once, so later typing does not join the appended text in one step. Empty input
// returns before any signal goes out.
void MemoView::appendBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    // Names are nearly always UTF-8 already: then they go in as they are.
    std::string_view text = bytes;
    if (!bytes_are_text_utf8(bytes)) {
        // The converted text lives in a member, so the view taken of it below stays valid to the
        // end of the call and the buffer's memory serves again for the next append.
        append_buffer_.clear();
        append_text_utf8_of_bytes(append_buffer_, bytes);
        text = append_buffer_;
    }
    const Pos old_size = store_.size();
    // Asked before the caret is placed at the end, because selectionChanged goes out only if there
    // was a selection to lose.
    const bool had_selection = hasSelection();
    store_.append(text);
    store_.close_undo_step();
    cursor_.place(store_.size());
    layout_.invalidate();
    update_scroll_range();
    ensureCursorVisible();
    viewport()->update();
    if (QAccessible::isActive()) {
        // Accessibility events take int positions while Pos can be larger, so positions past
        // INT_MAX are reported as INT_MAX here and in the other events.
        QAccessibleTextInsertEvent inserted(this, static_cast<int>(std::min<Pos>(old_size, INT_MAX)),
                                            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        QAccessible::updateAccessibility(&inserted);
    }
    emit textChanged();
    emit linesAppended();
    emit cursorPositionChanged();
    if (had_selection) emit selectionChanged();
    updateMicroFocus();
}

void MemoView::insertText(const QString& text) {
    if (read_only_) return;
    replace(selectionStart(), selectionEnd(), text);
}

// The one way by which typing, pasting, cutting, deleting and input methods change the text. It
// does not look at read_only_; that test belongs to the callers. With from == to it only inserts,
// and with an empty text it only removes.
void MemoView::replace(Pos from, Pos to, const QString& text, TextStore::Edit kind) {
    // Whole characters, as the store takes them, so that the caret and the
    // undo step agree with what was replaced.
    from = store_.character_start(from);
    // A "to" that lies before "from" gives an empty range at "from", not a reversed one.
    to = store_.character_end(std::max(from, to));
    const Pos old_size = store_.size();
    // Sent before the store changes, because the event carries the text about to go; the matching
    // insert event has to wait until the new text is in.
    if (QAccessible::isActive() && from < to) {
        QAccessibleTextRemoveEvent removed(this, static_cast<int>(std::min<Pos>(from, INT_MAX)), this->text(from, to));
        QAccessible::updateAccessibility(&removed);
    }
    store_.replace(from, to, store_text_of(text), kind);
    // The inserted length is measured by the store, not by the argument, whose line breaks may
    // have shrunk. With a size of 10, the range 2 to 5 and "a\r\nb" given, the store ends at 10,
    // so 10 - (10 - 3) = 3 went in and the caret goes to 5.
    const Pos inserted = store_.size() - (old_size - (to - from));
    cursor_.place(from + inserted);
    after_edit();
    if (QAccessible::isActive() && inserted > 0) {
        QAccessibleTextInsertEvent added(this, static_cast<int>(std::min<Pos>(from, INT_MAX)),
                                         this->text(from, from + inserted));
        QAccessible::updateAccessibility(&added);
    }
}

// Expects the store changed and the caret already placed. The scroll range is set before the caret
// is sought, since a scroll bar clamps its value: a caret on a new last line could not be reached
// under the old maximum. Unlike caret_moved(), it emits selectionChanged every time, without
// checking for a change.
void MemoView::after_edit() {
    layout_.invalidate();
    update_scroll_range();
    ensureCursorVisible();
    viewport()->update();
    emit textChanged();
    emit cursorPositionChanged();
    emit selectionChanged();
    updateMicroFocus();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, static_cast<int>(std::min<Pos>(cursor_.position(), INT_MAX)));
        QAccessible::updateAccessibility(&moved);
    }
}

void MemoView::setUndoRedoEnabled(bool enabled) { store_.set_undo_enabled(enabled); }

// The store hands back where the caret belongs for the step it undid. It returns false when there
// was nothing to undo, and then nothing is repainted or emitted. redo() works the same way.
void MemoView::undo() {
    if (read_only_) return;
    Pos caret = 0;
    if (!store_.undo(caret)) return;
    cursor_.place(caret);
    after_edit();
}

void MemoView::redo() {
    if (read_only_) return;
    Pos caret = 0;
    if (!store_.redo(caret)) return;
    cursor_.place(caret);
    after_edit();
}

void MemoView::cut() {
    if (read_only_ || !hasSelection()) return;
    // The copy comes first, as the replacement takes the selected text out of the store.
    copy();
    replace(selectionStart(), selectionEnd(), QString());
}

void MemoView::copy() {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void MemoView::paste() {
    if (read_only_) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) replace(selectionStart(), selectionEnd(), text);
}

// The caret ends up at the end of the text, so the view scrolls there too.
void MemoView::selectAll() {
    setSelection(0, store_.size());
    set_primary_selection();
}

// Fills the clipboard that the middle button pastes from, on platforms that have one. An empty
// selection leaves its contents alone, so a plain click does not wipe what was selected before.
void MemoView::set_primary_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void MemoView::setWordWrap(bool wrap) {
    layout_.set_word_wrap(wrap);
    // Wrapped text has no horizontal range, and unwrapped text starts again from its left edge.
    horizontalScrollBar()->setValue(0);
    layout_.invalidate();
    update_scroll_range();
    viewport()->update();
}

// Stops edits by the user, not those by code: setPlainText() and appendBytes() still work. Moving,
// selecting and copying stay possible, but the caret is no longer drawn.
void MemoView::setReadOnly(bool read_only) {
    read_only_ = read_only;
    setAttribute(Qt::WA_InputMethodEnabled, !read_only);
    viewport()->update();
}

// ---- caret and selection ----------------------------------------------

void MemoView::setCursorPosition(Pos pos, bool keep_anchor) {
    move_caret(pos, keep_anchor);
    // -1 means no remembered column: the next move up or down starts from where the caret then
    // stands.
    cursor_.set_goal_x(-1);
}

// The caret may lie before the anchor, as when a drag goes to the left; selectionStart() and
// selectionEnd() give the two in order.
void MemoView::setSelection(Pos anchor, Pos caret) { caret_moved(cursor_.select(anchor, caret)); }

void MemoView::move_caret(Pos pos, bool keep_anchor) { caret_moved(cursor_.move(pos, keep_anchor)); }

// Every move that leaves the text as it is ends here. Closing the undo step makes typing after the
// move a step of its own. The layout is kept, since the text has not changed, and a move to where
// the caret already stands emits nothing.
void MemoView::caret_moved(MemoCaret::Change change) {
    if (!change.any()) return;
    store_.close_undo_step();
    restart_blink();
    ensureCursorVisible();
    viewport()->update();
    updateMicroFocus();
    if (change.caret) emit cursorPositionChanged();
    if (change.selection) emit selectionChanged();
    if (QAccessible::isActive()) {
        if (change.caret) {
            QAccessibleTextCursorEvent moved(this, static_cast<int>(std::min<Pos>(cursorPosition(), INT_MAX)));
            QAccessible::updateAccessibility(&moved);
        }
        if (change.selection) {
            QAccessibleTextSelectionEvent selected(this, static_cast<int>(std::min<Pos>(selectionStart(), INT_MAX)),
                                                   static_cast<int>(std::min<Pos>(selectionEnd(), INT_MAX)));
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void MemoView::restart_blink() {
    caret_shown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers a whole cycle, shown and hidden, so the timer runs at half of it: 1000
    // ms gives a toggle every 500. A time of 0 or 1 would make a timer of 0 ms, so the caret then
    // stays steadily shown.
    if (hasFocus() && flash > 1) blink_.start(flash / 2, this);
    else blink_.stop();
}

void MemoView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == autoscroll_.timerId()) {
        // A mouse held still outside the view sends no move events, so each tick asks for the
        // pointer's place and repeats the drag. The button is checked as well, which ends the
        // scrolling even if its release never reached this widget.
        if (selecting_ && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            drag_to(viewport()->mapFromGlobal(QCursor::pos()));
        else autoscroll_.stop();
        return;
    }
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caret_shown_ = !caret_shown_;
    // Only the caret's own pixels are repainted, one more on each side, instead of the whole view
    // at every blink.
    viewport()->update(cursorRect().adjusted(-1, -1, 1, 1));
}

// ---- layout -----------------------------------------------------------

std::int64_t MemoView::firstVisibleLine() const {
    const std::vector<MemoLayout::Laid>& lines = laid();
    return lines.empty() ? verticalScrollBar()->value() : lines.front().line;
}

// True when the bar stands at its end and the layout asked for the end to be shown from the
// bottom. The first line is then bottom_first_line_ and not the bar's value, so code that needs
// the first line must ask this before using the value.
bool MemoView::at_bottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return from_bottom_ && bar->value() == bar->maximum();
}

// The lines laid out for the current scroll position, for painting, hit tests and rectangles
// alike, so that these agree on where a line is.
const std::vector<MemoLayout::Laid>& MemoView::laid() const {
    return layout_.in_view(at_bottom() ? bottom_first_line_ : verticalScrollBar()->value(), at_bottom());
}

void MemoView::update_scroll_range() {
    const MemoLayout::Bottom bottom = layout_.bottom();
    // Both fields are set before the range, because setRange() may clamp the value and so call
    // scrollContentsBy(), after which at_bottom() and laid() must already see the new end.
    from_bottom_ = bottom.from_bottom;
    bottom_first_line_ = bottom.first_line;
    const std::int64_t maximum = bottom.maximum;
    const int line_spacing = std::max(1, fontMetrics().lineSpacing());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)));
    // A page is one line short of the view, so that a line stays in sight as a guide: a view of
    // 400 pixels with lines of 16 holds 25 and pages by 24.
    bar->setPageStep(std::max(1, viewport()->height() / line_spacing - 1));
    layout_.invalidate();
    // The width comes from the lines in view alone, as measuring all of them would mean laying out
    // the whole text. With a widest line of 900 pixels in a view of 600 the range is 300 plus both
    // margins.
    if (!layout_.word_wrap()) {
        int widest = 0;
        for (const MemoLayout::Laid& laid : laid())
            widest = std::max(widest, static_cast<int>(laid.layout->maximumWidth()));
        horizontalScrollBar()->setRange(0, std::max(0, widest + 2 * kMargin - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
    } else {
        horizontalScrollBar()->setRange(0, 0);
    }
}

// True only if the whole row fits between the view's top and bottom. row_top and row_bottom count
// from the top of the line, whose own top can be negative when it starts above the view. A line
// that is not laid out counts as not in view.
bool MemoView::row_in_view(std::int64_t line, int row_top, int row_bottom) const {
    for (const MemoLayout::Laid& laid : laid())
        if (laid.line == line) return laid.top + row_top >= 0 && laid.top + row_bottom <= viewport()->height();
    return false;
}

// Scrolls as little as it can to show the row that holds the caret, which in a wrapped line is one
// of several. The caret's line is laid out by itself first, so its row is known even when the line
// is far from the view.
void MemoView::ensureCursorVisible() {
    const std::int64_t line = store_.line_of(cursor_.position());
    const auto layout = layout_.layout_line(line);
    const int offset = static_cast<int>(cursor_.position() - store_.line_start(line));
    const QTextLine row = layout->lineForTextPosition(std::min(offset, static_cast<int>(layout->text().size())));
    const int row_top = row.isValid() ? static_cast<int>(row.y()) : 0;
    const int row_bottom =
        row.isValid() ? static_cast<int>(std::ceil(row.y() + row.height())) : layout_.line_height(line);
    QScrollBar* bar = verticalScrollBar();
    // Where the caret's row is now: above or below the view by the count of
    // lines alone (every line takes a row at least), else among the lines
    // laid out in view. An append far below the view lays none of them out.
    const std::int64_t first = at_bottom() ? bottom_first_line_ : bar->value();
    const int rows = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    bool above = line < first;
    bool below = line > first + rows;
    // Wrapped lines take several rows, so a line within the count can still lie under the view. It
    // is then missing from the laid lines, and that counts as below.
    if (!above && !below) {
        const MemoLayout::Laid* laid = nullptr;
        for (const MemoLayout::Laid& in_view : this->laid())
            if (in_view.line == line) laid = &in_view;
        above = laid && laid->top + row_top < 0;
        below = !laid || laid->top + row_bottom > viewport()->height();
    }
    if (above) {
        bar->setValue(static_cast<int>(std::min<std::int64_t>(line, INT_MAX)));
    } else if (below) {
        // Down to the row, whole lines above it; a row still below the view
        // is among the last lines, shown from the view's bottom.
        bar->setValue(static_cast<int>(std::min<std::int64_t>(layout_.top_showing(line, row_bottom), INT_MAX)));
        if (from_bottom_ && line >= bottom_first_line_ && !row_in_view(line, row_top, row_bottom))
            bar->setValue(bar->maximum());
    }
    // Only unwrapped text scrolls sideways, just far enough to put the caret at the nearer edge.
    // With a text width of 600 and no scroll, a caret at x 750 moves the bar to 150.
    if (!layout_.word_wrap() && row.isValid()) {
        const int x = static_cast<int>(row.cursorToX(offset));
        QScrollBar* horizontal = horizontalScrollBar();
        if (x - horizontal->value() < 0) horizontal->setValue(x);
        else if (x - horizontal->value() > layout_.text_width()) horizontal->setValue(x - layout_.text_width());
    }
}

// The distances are ignored: the vertical one is in lines, not pixels, so the old picture cannot
// simply be shifted. Another set of lines is in view, so they are laid out and painted anew.
void MemoView::scrollContentsBy(int, int) {
    layout_.invalidate();
    viewport()->update();
}

void MemoView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layout_.invalidate();
    update_scroll_range();
}

void MemoView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layout_.invalidate();
        update_scroll_range();
        viewport()->update();
    }
}

// ---- painting ---------------------------------------------------------

void MemoView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& palette = this->palette();
    const int x = kMargin - horizontalScrollBar()->value();
    const Pos from = selectionStart(), to = selectionEnd();
    const std::int64_t caret_line = store_.line_of(cursor_.position());
    for (const MemoLayout::Laid& laid : laid()) {
        const int length = static_cast<int>(store_.line_end(laid.line) - laid.start);
        QList<QTextLayout::FormatRange> selections;
        if (from < to && from <= laid.start + length && to > laid.start) {
            QTextLayout::FormatRange range;
            // The selection is cut to this line and counted from its start. For a line from 10 to
            // 15 and a selection from 12 to 30, the range starts at 2 with length 5 - 2 = 3.
            range.start = static_cast<int>(std::max<Pos>(0, from - laid.start));
            range.length = static_cast<int>(std::min<Pos>(length, to - laid.start)) - range.start;
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(range);
        }
        laid.layout->draw(&painter, QPointF(x, laid.top), selections);
        // A selected line break shows as a space's width after the line.
        if (from <= laid.start + length && to > laid.start + length) {
            // The break follows the last row of a wrapped line, so the mark goes there. The last
            // line of the text gets none, as no selection reaches past the end of the text.
            const QTextLine last = laid.layout->lineAt(laid.layout->lineCount() - 1);
            const QRectF rect(x + last.naturalTextWidth(), laid.top + last.y(),
                              fontMetrics().horizontalAdvance(QLatin1Char(' ')), last.height());
            painter.fillRect(rect, palette.brush(QPalette::Highlight));
        }
        if (laid.line == caret_line && hasFocus() && caret_shown_ && !read_only_) {
            // The preedit is laid into the line at the caret but is not in the store, so its
            // cursor is added on: a caret 7 into the line with the preedit cursor at 3 is drawn at
            // 10.
            const int offset =
                static_cast<int>(cursor_.position() - laid.start) + (layout_.preedit().isEmpty() ? 0 : preedit_cursor_);
            laid.layout->drawCursor(&painter, QPointF(x, laid.top), offset, 1);
        }
    }
}

// In the viewport's coordinates, and a null rectangle if the position's line is not laid out in
// view. Callers have to allow for that.
QRect MemoView::characterRect(Pos pos) const {
    const std::int64_t line = store_.line_of(pos);
    for (const MemoLayout::Laid& laid : laid()) {
        if (laid.line != line) continue;
        const int offset = static_cast<int>(pos - laid.start);
        const QTextLine row = laid.layout->lineForTextPosition(offset);
        if (!row.isValid()) return {};
        const qreal left = row.cursorToX(offset);
        qreal right = row.cursorToX(offset + 1);
        // At the end of a row there is no next character, so both edges fall together; a space's
        // width is used so that the rectangle does not vanish.
        if (right <= left) right = left + fontMetrics().horizontalAdvance(QLatin1Char(' '));
        const int x = kMargin - horizontalScrollBar()->value();
        return QRectF(x + left, laid.top + row.y(), right - left, row.height()).toAlignedRect();
    }
    return {};
}

QRect MemoView::cursorRect() const {
    QRect rect = characterRect(cursor_.position());
    if (rect.isNull()) return {};
    rect.setWidth(1);
    return rect;
}

// The reverse of characterRect(). A point above the lines counts for the first one and a point
// beside a row for the nearest place in it, so a position always comes back.
MemoView::Pos MemoView::positionAt(QPoint point) const {
    const std::vector<MemoLayout::Laid>& lines = laid();
    if (lines.empty()) return store_.size();
    const MemoLayout::Laid* hit = &lines.back();
    for (const MemoLayout::Laid& laid : lines) {
        if (point.y() < laid.top + laid.height()) {
            hit = &laid;
            break;
        }
    }
    const qreal y = point.y() - hit->top;
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    QTextLine row = hit->layout->lineAt(0);
    for (int i = 0; i < hit->layout->lineCount(); ++i) {
        row = hit->layout->lineAt(i);
        if (y < row.y() + row.height()) break;
    }
    // A click under the very last line means the end of the text, wherever it falls sideways.
    // Under any other last laid line it stays in that line's last row.
    if (point.y() >= hit->top + hit->height() && hit->line == store_.line_count() - 1) return store_.size();
    int offset = row.xToCursor(x);
    const std::int64_t caret_line = store_.line_of(cursor_.position());
    // The layout's offsets include the preedit, the store's do not. With the caret at 5 and 3
    // preedit characters, offset 10 becomes 7, while offset 6, inside the preedit, becomes the
    // caret's 5.
    if (!layout_.preedit().isEmpty() && hit->line == caret_line) {
        const int caret = static_cast<int>(cursor_.position() - hit->start);
        if (offset > caret) offset = std::max(caret, offset - static_cast<int>(layout_.preedit().size()));
    }
    return hit->start + offset;
}

// ---- movements --------------------------------------------------------

MemoView::Pos MemoView::vertical_position(int rows) {
    int goal = cursor_.goal_x();
    const Pos target = layout_.vertical_position(cursor_.position(), rows, goal);
    cursor_.set_goal_x(goal);
    return target;
}

// Goes by Qt's standard keys, so the bindings are those of the platform. It works out a target and
// whether to select, and makes the move once at the end. It returns true even if the caret could
// not move, so such a key does not travel on to the parent.
bool MemoView::handle_movement(QKeyEvent* event) {
    struct Move {
        QKeySequence::StandardKey key;
        bool select;
    };
    const int page = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    Pos target = cursor_.position();
    bool select = false;
    bool vertical = false;
    if (matches(QKeySequence::MoveToNextChar) || matches(QKeySequence::SelectNextChar)) {
        select = matches(QKeySequence::SelectNextChar);
        // With text selected, a plain move to the right only drops the selection and goes to its
        // end, not one character past the caret. The move to the left does the same with the
        // start.
        target = hasSelection() && !select ? selectionEnd()
                                           : layout_.next_position(cursor_.position(), QTextLayout::SkipCharacters);
    } else if (matches(QKeySequence::MoveToPreviousChar) || matches(QKeySequence::SelectPreviousChar)) {
        select = matches(QKeySequence::SelectPreviousChar);
        target = hasSelection() && !select ? selectionStart()
                                           : layout_.previous_position(cursor_.position(), QTextLayout::SkipCharacters);
    } else if (matches(QKeySequence::MoveToNextWord) || matches(QKeySequence::SelectNextWord)) {
        select = matches(QKeySequence::SelectNextWord);
        target = layout_.next_position(cursor_.position(), QTextLayout::SkipWords);
    } else if (matches(QKeySequence::MoveToPreviousWord) || matches(QKeySequence::SelectPreviousWord)) {
        select = matches(QKeySequence::SelectPreviousWord);
        target = layout_.previous_position(cursor_.position(), QTextLayout::SkipWords);
    } else if (matches(QKeySequence::MoveToNextLine) || matches(QKeySequence::SelectNextLine)) {
        select = matches(QKeySequence::SelectNextLine);
        target = vertical_position(1);
        vertical = true;
    } else if (matches(QKeySequence::MoveToPreviousLine) || matches(QKeySequence::SelectPreviousLine)) {
        select = matches(QKeySequence::SelectPreviousLine);
        target = vertical_position(-1);
        vertical = true;
    } else if (matches(QKeySequence::MoveToNextPage) || matches(QKeySequence::SelectNextPage)) {
        select = matches(QKeySequence::SelectNextPage);
        const std::int64_t before = store_.line_of(cursor_.position());
        target = vertical_position(page);
        // When a page further leads nowhere, the caret goes to the end of the text; paging up goes
        // to 0 in the same way.
        if (store_.line_of(target) == before && target == cursor_.position()) target = store_.size();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(store_.line_of(target) - before));
        vertical = true;
    } else if (matches(QKeySequence::MoveToPreviousPage) || matches(QKeySequence::SelectPreviousPage)) {
        select = matches(QKeySequence::SelectPreviousPage);
        const std::int64_t before = store_.line_of(cursor_.position());
        target = vertical_position(-page);
        if (target == cursor_.position()) target = 0;
        verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(before - store_.line_of(target)));
        vertical = true;
    } else if (matches(QKeySequence::MoveToStartOfLine) || matches(QKeySequence::SelectStartOfLine)) {
        select = matches(QKeySequence::SelectStartOfLine);
        // An edge of the row as wrapped on screen. The block keys below go to the edges of the
        // whole stored line, which may span several rows.
        target = layout_.row_edge(cursor_.position(), false);
    } else if (matches(QKeySequence::MoveToEndOfLine) || matches(QKeySequence::SelectEndOfLine)) {
        select = matches(QKeySequence::SelectEndOfLine);
        target = layout_.row_edge(cursor_.position(), true);
    } else if (matches(QKeySequence::MoveToStartOfBlock) || matches(QKeySequence::SelectStartOfBlock)) {
        select = matches(QKeySequence::SelectStartOfBlock);
        target = store_.line_start(store_.line_of(cursor_.position()));
    } else if (matches(QKeySequence::MoveToEndOfBlock) || matches(QKeySequence::SelectEndOfBlock)) {
        select = matches(QKeySequence::SelectEndOfBlock);
        target = store_.line_end(store_.line_of(cursor_.position()));
    } else if (matches(QKeySequence::MoveToStartOfDocument) || matches(QKeySequence::SelectStartOfDocument)) {
        select = matches(QKeySequence::SelectStartOfDocument);
        target = 0;
    } else if (matches(QKeySequence::MoveToEndOfDocument) || matches(QKeySequence::SelectEndOfDocument)) {
        select = matches(QKeySequence::SelectEndOfDocument);
        target = store_.size();
    } else {
        return false;
    }
    // Read before the move and put back after it, so the column outlives a vertical move whatever
    // the move itself does to it. Moves of other kinds forget it.
    const int goal = cursor_.goal_x();
    move_caret(target, select);
    cursor_.set_goal_x(vertical ? goal : -1);
    if (select) set_primary_selection();
    return true;
}

// The order of the tests matters: Copy and Select All come before the read-only test, and
// everything after it changes the text. A false return lets the key go on to the base class.
bool MemoView::handle_editing(QKeyEvent* event) {
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    if (matches(QKeySequence::Copy)) {
        copy();
    } else if (matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (read_only_) {
        return false;
    } else if (matches(QKeySequence::Undo)) {
        undo();
    } else if (matches(QKeySequence::Redo)) {
        redo();
    } else if (matches(QKeySequence::Cut)) {
        cut();
    } else if (matches(QKeySequence::Paste)) {
        paste();
    } else if (matches(QKeySequence::Delete)) {
        // Delete takes what the layout counts as one character, Backspace below a single code
        // point. For an "e" followed by a combining accent, Delete before it removes both, while
        // Backspace after it removes just the accent. At the end of the text Delete is used up
        // without an edit.
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else if (cursor_.position() < store_.size())
            replace(cursor_.position(), layout_.next_position(cursor_.position(), QTextLayout::SkipCharacters),
                    QString());
    } else if (matches(QKeySequence::DeleteEndOfWord)) {
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else replace(cursor_.position(), layout_.next_position(cursor_.position(), QTextLayout::SkipWords), QString());
    } else if (matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else
            replace(layout_.previous_position(cursor_.position(), QTextLayout::SkipWords), cursor_.position(),
                    QString());
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // One character, a surrogate pair whole, as QPlainTextEdit does.
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else if (cursor_.position() > 0)
            replace(store_.character_start(cursor_.position() - 1), cursor_.position(), QString());
    } else if (matches(QKeySequence::InsertParagraphSeparator) || matches(QKeySequence::InsertLineSeparator)) {
        // Both kinds of separator become the same "\n", as the store has one sort of line break.
        // Unlike typed text, it does not go in as kTyping.
        replace(selectionStart(), selectionEnd(), QStringLiteral("\n"));
    } else if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !tab_changes_focus_) {
        if (event->key() == Qt::Key_Backtab) return false;
        replace(selectionStart(), selectionEnd(), QStringLiteral("\t"), TextStore::Edit::kTyping);
    } else if (is_typed_text(event)) {
        replace(selectionStart(), selectionEnd(), event->text(), TextStore::Edit::kTyping);
    } else {
        return false;
    }
    return true;
}

// Accepting a ShortcutOverride tells Qt to send the key here as an ordinary press instead of
// firing a matching shortcut. A read-only view claims nothing, so the window's shortcuts come
// first there.
bool MemoView::event(QEvent* event) {
    // Editing keys are the memo's, before any shortcut of the window, as a
    // QPlainTextEdit has them: keys that type (without Alt or Ctrl, so that
    // Alt+letter stays the buttons' mnemonic), the editing keys, and the
    // standard editing shortcuts. Escape stays the window's.
    if (event->type() == QEvent::ShortcutOverride && !read_only_) {
        auto* key = static_cast<QKeyEvent*>(event);
        static const QKeySequence::StandardKey kOwn[] = {QKeySequence::Copy,
                                                         QKeySequence::Cut,
                                                         QKeySequence::Paste,
                                                         QKeySequence::Undo,
                                                         QKeySequence::Redo,
                                                         QKeySequence::SelectAll,
                                                         QKeySequence::Delete,
                                                         QKeySequence::DeleteEndOfWord,
                                                         QKeySequence::DeleteStartOfWord,
                                                         QKeySequence::MoveToNextWord,
                                                         QKeySequence::MoveToPreviousWord,
                                                         QKeySequence::SelectNextWord,
                                                         QKeySequence::SelectPreviousWord,
                                                         QKeySequence::MoveToStartOfDocument,
                                                         QKeySequence::MoveToEndOfDocument,
                                                         QKeySequence::SelectStartOfDocument,
                                                         QKeySequence::SelectEndOfDocument,
                                                         QKeySequence::SelectStartOfLine,
                                                         QKeySequence::SelectEndOfLine};
        // Keys of the numeric pad carry a modifier of their own, which would make a plain Enter or
        // arrow look modified.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        bool own = false;
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            switch (key->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                case Qt::Key_Delete:
                case Qt::Key_Home:
                case Qt::Key_End:
                case Qt::Key_Backspace:
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Tab: own = true; break;
                // Qt numbers printable keys by their character, all below Key_Escape, where the
                // special keys begin. This claims letters, digits and signs and leaves Escape and
                // the function keys to the window.
                default: own = key->key() < Qt::Key_Escape;
            }
        }
        for (const QKeySequence::StandardKey standard : kOwn) own = own || key->matches(standard);
        if (own) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Returning false makes Qt deliver Tab as an ordinary key press, and handle_editing() then inserts
// it.
bool MemoView::focusNextPrevChild(bool next) {
    // Without tabChangesFocus Tab is typed into the memo.
    if (!tab_changes_focus_) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void MemoView::keyPressEvent(QKeyEvent* event) {
    if (handle_movement(event) || handle_editing(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- mouse ------------------------------------------------------------

void MemoView::select_word_at(Pos pos) {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    const QString text = qstring_of(store_.line_text(line));
    qsizetype from = pos - start, to = pos - start;
    if (to < text.size() && is_word_char(text.at(to))) {
        while (from > 0 && is_word_char(text.at(from - 1))) --from;
        while (to < text.size() && is_word_char(text.at(to))) ++to;
    } else if (to < text.size()) {
        ++to;
    }
    setSelection(start + from, start + to);
}

void MemoView::mousePressEvent(QMouseEvent* event) {
    const Pos pos = positionAt(event->position().toPoint());
    // A third click soon after a double-click selects the line and its break.
    if (event->button() == Qt::LeftButton && triple_click_.isValid() &&
        triple_click_.elapsed() < QApplication::doubleClickInterval() &&
        (event->position().toPoint() - triple_click_at_).manhattanLength() < QApplication::startDragDistance()) {
        // Ends the sequence, so a fourth click is an ordinary press again.
        triple_click_.invalidate();
        const std::int64_t line = store_.line_of(pos);
        setSelection(store_.line_start(line),
                     line + 1 < store_.line_count() ? store_.line_start(line + 1) : store_.size());
        // No drag follows this click, so its release will not set the primary selection; that is
        // done here instead.
        selecting_ = word_drag_ = false;
        set_primary_selection();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selecting_ = true;
        word_drag_ = false;
        // A plain press sets anchor and caret to the same place, from which a drag selects; with
        // Shift the old anchor stays and the selection stretches to the click.
        move_caret(pos, event->modifiers() & Qt::ShiftModifier);
        cursor_.set_goal_x(-1);
        event->accept();
    } else if (event->button() == Qt::MiddleButton && !read_only_ &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // The caret moves to the click first and any selection is given up, so the text goes in
        // there and does not replace what was selected.
        move_caret(pos, false);
        if (!text.isEmpty()) replace(cursor_.position(), cursor_.position(), text);
        event->accept();
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void MemoView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    drag_to(point);
    // Held past the top or bottom, the view goes on scrolling.
    if (point.y() < 0 || point.y() > viewport()->height()) autoscroll_.start(kAutoScrollMs, this);
    else autoscroll_.stop();
}

// Serves both mouse moves and the autoscroll timer, and scrolls by one line a call when the
// pointer is above or below the view.
void MemoView::drag_to(QPoint point) {
    // Dragged past the top or bottom: the view follows.
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0) bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height()) bar->setValue(bar->value() + 1);
    // Brought back to the view's edge after scrolling, so that the position found is in the line
    // just scrolled in.
    point.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    Pos pos = positionAt(point);
    if (word_drag_) {
        // Whole words, the double-clicked one kept.
        const Pos anchor_start = std::min(cursor_.anchor(), word_anchor_end_);
        if (pos < anchor_start) {
            // One is added so that a pointer exactly at the start of a word finds that word: from
            // 11 the step back leads to 10, whereas from 10 it would lead to the word before. The
            // anchor then sits at the clicked word's end, which keeps that word selected.
            pos = layout_.previous_position(pos + 1, QTextLayout::SkipWords);
            setSelection(word_anchor_end_, pos);
        } else {
            // One is taken off for the same reason: at the boundary 10 the step on from 9 stops at
            // 10 and does not take in the next word. At position 0 there is nothing to take off.
            pos = layout_.next_position(std::max<Pos>(pos - 1, 0), QTextLayout::SkipWords);
            setSelection(anchor_start, std::max(pos, word_anchor_end_));
        }
        return;
    }
    move_caret(pos, true);
}

void MemoView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        autoscroll_.stop();
        // Set once when the drag ends, so the selected text is not copied out at every mouse move.
        set_primary_selection();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        event->accept();  // the press pasted
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void MemoView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    select_word_at(positionAt(event->position().toPoint()));
    // Starts the time and notes the place against which the next press is judged to be a third
    // click.
    triple_click_.start();
    triple_click_at_ = event->position().toPoint();
    // Taken after the word is selected; a drag that follows grows by whole words from here.
    word_anchor_end_ = selectionEnd();
    selecting_ = true;
    word_drag_ = true;
    set_primary_selection();
    event->accept();
}

// ---- context menu -----------------------------------------------------

QMenu* MemoView::createStandardContextMenu() {
    // The texts, and so their translations, are Qt's own text edits'.
    const auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const auto add = [menu](const QString& text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction* action = menu->addAction(text, slot);
        action->setShortcut(key);
        action->setEnabled(enabled);
        return action;
    };
    if (!read_only_) {
        add(tr("&Undo"), QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
        add(tr("&Redo"), QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
        menu->addSeparator();
        add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), [this] { cut(); });
    }
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    if (!read_only_) {
        add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
        QAction* remove =
            menu->addAction(tr("Delete"), [this] { replace(selectionStart(), selectionEnd(), QString()); });
        remove->setEnabled(hasSelection());
    }
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, store_.size() > 0, [this] { selectAll(); });
    return menu;
}

void MemoView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each one
    // would live as long as the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- input methods ----------------------------------------------------

void MemoView::inputMethodEvent(QInputMethodEvent* event) {
    if (read_only_) return event->ignore();
    Pos from = selectionStart(), to = selectionEnd();
    // The replacement counts from the caret. With the caret at 10 in a line from 6 to 14, a start
    // of -6 is held at 6, and a length of 3 then ends at 9. An existing selection takes precedence
    // over it.
    if (!hasSelection() && (event->replacementStart() != 0 || event->replacementLength() != 0)) {
        const std::int64_t line = store_.line_of(cursor_.position());
        // Whole characters of the caret's line, whatever the method asks.
        from = store_.character_start(std::clamp<Pos>(cursor_.position() + event->replacementStart(),
                                                      store_.line_start(line), store_.line_end(line)));
        to = store_.character_end(std::clamp<Pos>(from + event->replacementLength(), from, store_.line_end(line)));
    }
    // Cleared before the replacement, which lays out the caret's line to scroll to it; the old
    // preedit would otherwise still be part of that line.
    layout_.set_preedit(QString());
    if (!event->commitString().isEmpty() || from != to)
        replace(from, to, event->commitString(), TextStore::Edit::kTyping);
    layout_.set_preedit(event->preeditString());
    // The preedit's cursor is at its end unless the method names another place.
    preedit_cursor_ = static_cast<int>(event->preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor) preedit_cursor_ = attribute.start;
    // A preedit changes the laid-out line without an edit in the store, so after_edit() may not
    // have run for it.
    layout_.invalidate();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

// The surrounding text is the caret's line alone, so the cursor and anchor positions count from
// that line's start. ImAbsolutePosition is the one that counts from the start of the text.
QVariant MemoView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const std::int64_t line = store_.line_of(cursor_.position());
    const Pos start = store_.line_start(line);
    switch (query) {
        case Qt::ImEnabled: return !read_only_;
        case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImFont: return font();
        // cursorRect() is in the viewport's coordinates, while the query is answered in those of
        // the widget.
        case Qt::ImCursorRectangle: return QRectF(cursorRect().translated(viewport()->pos()));
        case Qt::ImCursorPosition: return static_cast<int>(cursor_.position() - start);
        case Qt::ImAbsolutePosition: return static_cast<qlonglong>(cursor_.position());
        case Qt::ImAnchorPosition:
            // An anchor in another line is held to the near edge of this one: for a line from 20
            // to 30, an anchor at 5 gives 0 and one at 50 gives 10.
            return static_cast<int>(std::clamp<Pos>(cursor_.anchor(), start, store_.line_end(line)) - start);
        case Qt::ImSurroundingText: return qstring_of(store_.line_text(line));
        case Qt::ImTextBeforeCursor: return text(start, cursor_.position());
        case Qt::ImTextAfterCursor: return text(cursor_.position(), store_.line_end(line));
        // Within the caret's line only: an input method asks often, and a
        // selection may hold millions of lines.
        case Qt::ImCurrentSelection: return store_.line_of(cursor_.anchor()) == line ? selectedText() : QString();
        case Qt::ImMaximumTextLength: return QVariant();
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- focus ------------------------------------------------------------

void MemoView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Must come after the focus is gained, as the timer starts only with focus; the caret is shown
    // at once and not after half a cycle.
    restart_blink();
    viewport()->update();
}

void MemoView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The caret is not drawn without focus, so the timer would only cause idle repaints.
    blink_.stop();
    viewport()->update();
}

}  // namespace tavrik::ui
