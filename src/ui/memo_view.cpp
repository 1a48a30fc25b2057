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

// Space around the text, as QPlainTextEdit's document margin.
constexpr int kMargin = 4;
// A drag held past the view's edge scrolls a line this often.
constexpr int kAutoScrollMs = 50;
// QPlainTextEdit's default distance between tab stops.
constexpr qreal kTabStop = 80;

// The user's text as the store keeps it: UTF-8 with "\n" line breaks.
// Pasted "\r\n", a lone "\r" and Qt's paragraph and line separators each
// become one break, as QPlainTextEdit takes them.
std::string store_text_of(const QString& text) {
    QString plain = text;
    if (plain.contains(QLatin1Char('\r')) || plain.contains(QChar::ParagraphSeparator) ||
        plain.contains(QChar::LineSeparator)) {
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

bool is_word_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate(); }

// Typed text the memo takes: something printable, not a shortcut (Ctrl
// without AltGr).
bool is_typed_text(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) return false;
    return true;
}

}  // namespace

int MemoView::Laid::height() const { return static_cast<int>(std::ceil(layout->boundingRect().height())); }

MemoView::MemoView(QWidget* parent) : QAbstractScrollArea(parent) {
    install_memo_accessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    update_scroll_range();
}

MemoView::~MemoView() = default;

// ---- text -------------------------------------------------------------

QString MemoView::toPlainText() const { return qstring_of(store_.text()); }

QString MemoView::text(Pos from, Pos to) const { return qstring_of(store_.text(from, to)); }

QString MemoView::selectedText() const { return text(selectionStart(), selectionEnd()); }

void MemoView::setPlainText(const QString& text) {
    store_.reset(store_text_of(text));
    caret_ = anchor_ = 0;
    preedit_.clear();
    verticalScrollBar()->setValue(0);
    after_edit();
}

void MemoView::appendBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    // Names are nearly always UTF-8 already: then they go in as they are.
    std::string_view text = bytes;
    if (!bytes_are_text_utf8(bytes)) {
        append_buffer_.clear();
        append_text_utf8_of_bytes(append_buffer_, bytes);
        text = append_buffer_;
    }
    const Pos old_size = store_.size();
    const bool had_selection = hasSelection();
    store_.append(text);
    store_.close_undo_step();
    caret_ = anchor_ = store_.size();
    goal_x_ = -1;
    laid_valid_ = false;
    update_scroll_range();
    ensureCursorVisible();
    viewport()->update();
    if (QAccessible::isActive()) {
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

void MemoView::replace(Pos from, Pos to, const QString& text, TextStore::Edit kind) {
    // Whole characters, as the store takes them, so that the caret and the
    // undo step agree with what was replaced.
    from = store_.character_start(from);
    to = store_.character_end(std::max(from, to));
    const Pos old_size = store_.size();
    if (QAccessible::isActive() && from < to) {
        QAccessibleTextRemoveEvent removed(this, static_cast<int>(std::min<Pos>(from, INT_MAX)), this->text(from, to));
        QAccessible::updateAccessibility(&removed);
    }
    store_.replace(from, to, store_text_of(text), kind);
    const Pos inserted = store_.size() - (old_size - (to - from));
    caret_ = anchor_ = from + inserted;
    goal_x_ = -1;
    after_edit();
    if (QAccessible::isActive() && inserted > 0) {
        QAccessibleTextInsertEvent added(this, static_cast<int>(std::min<Pos>(from, INT_MAX)),
                                         this->text(from, from + inserted));
        QAccessible::updateAccessibility(&added);
    }
}

void MemoView::after_edit() {
    laid_valid_ = false;
    update_scroll_range();
    ensureCursorVisible();
    viewport()->update();
    emit textChanged();
    emit cursorPositionChanged();
    emit selectionChanged();
    updateMicroFocus();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, static_cast<int>(std::min<Pos>(caret_, INT_MAX)));
        QAccessible::updateAccessibility(&moved);
    }
}

void MemoView::setUndoRedoEnabled(bool enabled) { store_.set_undo_enabled(enabled); }

void MemoView::undo() {
    if (read_only_) return;
    Pos caret = 0;
    if (!store_.undo(caret)) return;
    caret_ = anchor_ = caret;
    after_edit();
}

void MemoView::redo() {
    if (read_only_) return;
    Pos caret = 0;
    if (!store_.redo(caret)) return;
    caret_ = anchor_ = caret;
    after_edit();
}

void MemoView::cut() {
    if (read_only_ || !hasSelection()) return;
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

void MemoView::selectAll() {
    setSelection(0, store_.size());
    set_primary_selection();
}

void MemoView::set_primary_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void MemoView::setWordWrap(bool wrap) {
    word_wrap_ = wrap;
    horizontalScrollBar()->setValue(0);
    laid_valid_ = false;
    update_scroll_range();
    viewport()->update();
}

void MemoView::setReadOnly(bool read_only) {
    read_only_ = read_only;
    setAttribute(Qt::WA_InputMethodEnabled, !read_only);
    viewport()->update();
}

// ---- caret and selection ----------------------------------------------

void MemoView::setCursorPosition(Pos pos, bool keep_anchor) {
    move_caret(pos, keep_anchor);
    goal_x_ = -1;
}

MemoView::Pos MemoView::boundary(Pos pos) const { return store_.character_start(pos); }

void MemoView::setSelection(Pos anchor, Pos caret) {
    const Pos old_caret = caret_, old_anchor = anchor_;
    anchor_ = boundary(anchor);
    caret_ = boundary(caret);
    goal_x_ = -1;
    caret_moved(old_caret, old_anchor);
}

void MemoView::move_caret(Pos pos, bool keep_anchor) {
    const Pos old_caret = caret_, old_anchor = anchor_;
    caret_ = boundary(pos);
    if (!keep_anchor) anchor_ = caret_;
    caret_moved(old_caret, old_anchor);
}

void MemoView::caret_moved(Pos old_caret, Pos old_anchor) {
    if (caret_ == old_caret && anchor_ == old_anchor) return;
    store_.close_undo_step();
    restart_blink();
    ensureCursorVisible();
    viewport()->update();
    updateMicroFocus();
    if (caret_ != old_caret) emit cursorPositionChanged();
    const bool selection_changed = std::min(caret_, anchor_) != std::min(old_caret, old_anchor) ||
                                   std::max(caret_, anchor_) != std::max(old_caret, old_anchor);
    if (selection_changed) emit selectionChanged();
    if (QAccessible::isActive()) {
        if (caret_ != old_caret) {
            QAccessibleTextCursorEvent moved(this, static_cast<int>(std::min<Pos>(caret_, INT_MAX)));
            QAccessible::updateAccessibility(&moved);
        }
        if (selection_changed) {
            QAccessibleTextSelectionEvent selected(this, static_cast<int>(std::min<Pos>(selectionStart(), INT_MAX)),
                                                   static_cast<int>(std::min<Pos>(selectionEnd(), INT_MAX)));
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void MemoView::restart_blink() {
    caret_shown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 1) blink_.start(flash / 2, this);
    else blink_.stop();
}

void MemoView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == autoscroll_.timerId()) {
        if (selecting_ && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            drag_to(viewport()->mapFromGlobal(QCursor::pos()));
        else autoscroll_.stop();
        return;
    }
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caret_shown_ = !caret_shown_;
    viewport()->update(cursorRect().adjusted(-1, -1, 1, 1));
}

// ---- layout -----------------------------------------------------------

int MemoView::text_width() const { return std::max(1, viewport()->width() - 2 * kMargin); }

std::unique_ptr<QTextLayout> MemoView::layout_line(std::int64_t line, QString text) const {
    auto layout = std::make_unique<QTextLayout>(text, font(), viewport());
    QTextOption option;
    option.setWrapMode(word_wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (!preedit_.isEmpty() && line == store_.line_of(caret_)) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(caret_ - store_.line_start(line));
        range.length = static_cast<int>(preedit_.size());
        range.format.setFontUnderline(true);
        layout->setFormats({range});
    }
    // Unwrapped, a row is as wide as Qt's text layout can measure (its
    // fixed-point maximum, as QPlainTextEdit lays out unwrapped text).
    const qreal width = word_wrap_ ? text_width() : INT_MAX / 256.0 - 1;
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return layout;
}

std::unique_ptr<QTextLayout> MemoView::layout_line(std::int64_t line) const {
    QString text = qstring_of(store_.line_text(line));
    if (!preedit_.isEmpty() && line == store_.line_of(caret_))
        text.insert(static_cast<qsizetype>(caret_ - store_.line_start(line)), preedit_);
    return layout_line(line, std::move(text));
}

int MemoView::line_height(std::int64_t line) const {
    return static_cast<int>(std::ceil(layout_line(line)->boundingRect().height()));
}

std::int64_t MemoView::firstVisibleLine() const {
    const std::vector<Laid>& lines = laid();
    return lines.empty() ? verticalScrollBar()->value() : lines.front().line;
}

bool MemoView::at_bottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return overflows_ && bar->value() == bar->maximum();
}

void MemoView::relayout() {
    laid_.clear();
    const int bottom = viewport()->height();
    // At the end of the range the last line's bottom is at the view's
    // bottom edge and the lines above it fill the view up, the first of
    // them cut at the top if it does not fit: so the last lines show
    // whatever wraps.
    const bool from_bottom = at_bottom();
    int y = kMargin;
    const std::int64_t first = from_bottom ? bottom_first_line_ : verticalScrollBar()->value();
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
        const int shift = y - bottom;
        for (Laid& laid : laid_) laid.top -= shift;
    }
    laid_valid_ = true;
}

const std::vector<MemoView::Laid>& MemoView::laid() const {
    if (!laid_valid_) const_cast<MemoView*>(this)->relayout();
    return laid_;
}

std::int64_t MemoView::top_showing(std::int64_t line, int row_bottom) const {
    const int room = viewport()->height() - kMargin;
    int used = row_bottom;
    std::int64_t top = line;
    while (top > 0) {
        const int height = line_height(top - 1);
        if (used + height > room) break;
        used += height;
        --top;
    }
    return top;
}

void MemoView::update_scroll_range() {
    const std::int64_t last = store_.line_count() - 1;
    // The lines that reach up from the bottom edge to the top one (cut
    // there when it does not fit): the view at the end of the range.
    const int room = viewport()->height() - kMargin;
    int used = line_height(last);
    std::int64_t top = last;
    while (top > 0 && used < room) used += line_height(--top);
    overflows_ = used > room;
    bottom_first_line_ = top;
    // The range counts lines of text: its end is the line that starts the
    // view from the bottom, or one past the first line when even that is
    // cut, so that the view can show the text's top and its bottom.
    const std::int64_t maximum = overflows_ ? std::max<std::int64_t>(top, 1) : top;
    const int line_spacing = std::max(1, fontMetrics().lineSpacing());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)));
    bar->setPageStep(std::max(1, viewport()->height() / line_spacing - 1));
    laid_valid_ = false;
    if (!word_wrap_) {
        int widest = 0;
        for (const Laid& laid : laid()) widest = std::max(widest, static_cast<int>(laid.layout->maximumWidth()));
        horizontalScrollBar()->setRange(0, std::max(0, widest + 2 * kMargin - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
    } else {
        horizontalScrollBar()->setRange(0, 0);
    }
}

void MemoView::ensureCursorVisible() {
    const std::int64_t line = store_.line_of(caret_);
    const auto layout = layout_line(line);
    const int offset = static_cast<int>(caret_ - store_.line_start(line));
    const QTextLine row = layout->lineForTextPosition(std::min(offset, static_cast<int>(layout->text().size())));
    const int row_top = row.isValid() ? static_cast<int>(row.y()) : 0;
    const int row_bottom = row.isValid() ? static_cast<int>(std::ceil(row.y() + row.height())) : line_height(line);
    // Where the caret's row is now, among the lines in view.
    const std::vector<Laid>& lines = laid();
    const Laid* laid = nullptr;
    for (const Laid& in_view : lines)
        if (in_view.line == line) laid = &in_view;
    QScrollBar* bar = verticalScrollBar();
    if (lines.empty() || line < lines.front().line || (laid && laid->top + row_top < 0)) {
        bar->setValue(static_cast<int>(std::min<std::int64_t>(line, INT_MAX)));
    } else if (!laid || laid->top + row_bottom > viewport()->height()) {
        // Down to the row; at the end of the text the view from the bottom.
        const std::int64_t top = top_showing(line, row_bottom);
        bar->setValue(
            static_cast<int>(std::min<std::int64_t>(top >= bottom_first_line_ ? bar->maximum() : top, INT_MAX)));
    }
    if (!word_wrap_ && row.isValid()) {
        const int x = static_cast<int>(row.cursorToX(offset));
        QScrollBar* horizontal = horizontalScrollBar();
        if (x - horizontal->value() < 0) horizontal->setValue(x);
        else if (x - horizontal->value() > text_width()) horizontal->setValue(x - text_width());
    }
}

void MemoView::scrollContentsBy(int, int) {
    laid_valid_ = false;
    viewport()->update();
}

void MemoView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    laid_valid_ = false;
    update_scroll_range();
}

void MemoView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        laid_valid_ = false;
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
    const std::int64_t caret_line = store_.line_of(caret_);
    for (const Laid& laid : laid()) {
        const int length = static_cast<int>(store_.line_end(laid.line) - laid.start);
        QList<QTextLayout::FormatRange> selections;
        if (from < to && from <= laid.start + length && to > laid.start) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max<Pos>(0, from - laid.start));
            range.length = static_cast<int>(std::min<Pos>(length, to - laid.start)) - range.start;
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(range);
        }
        laid.layout->draw(&painter, QPointF(x, laid.top), selections);
        // A selected line break shows as a space's width after the line.
        if (from <= laid.start + length && to > laid.start + length) {
            const QTextLine last = laid.layout->lineAt(laid.layout->lineCount() - 1);
            const QRectF rect(x + last.naturalTextWidth(), laid.top + last.y(),
                              fontMetrics().horizontalAdvance(QLatin1Char(' ')), last.height());
            painter.fillRect(rect, palette.brush(QPalette::Highlight));
        }
        if (laid.line == caret_line && hasFocus() && caret_shown_ && !read_only_) {
            const int offset = static_cast<int>(caret_ - laid.start) + (preedit_.isEmpty() ? 0 : preedit_cursor_);
            laid.layout->drawCursor(&painter, QPointF(x, laid.top), offset, 1);
        }
    }
}

QRect MemoView::characterRect(Pos pos) const {
    const std::int64_t line = store_.line_of(pos);
    for (const Laid& laid : laid()) {
        if (laid.line != line) continue;
        const int offset = static_cast<int>(pos - laid.start);
        const QTextLine row = laid.layout->lineForTextPosition(offset);
        if (!row.isValid()) return {};
        const qreal left = row.cursorToX(offset);
        qreal right = row.cursorToX(offset + 1);
        if (right <= left) right = left + fontMetrics().horizontalAdvance(QLatin1Char(' '));
        const int x = kMargin - horizontalScrollBar()->value();
        return QRectF(x + left, laid.top + row.y(), right - left, row.height()).toAlignedRect();
    }
    return {};
}

QRect MemoView::cursorRect() const {
    QRect rect = characterRect(caret_);
    if (rect.isNull()) return {};
    rect.setWidth(1);
    return rect;
}

MemoView::Pos MemoView::positionAt(QPoint point) const {
    const std::vector<Laid>& lines = laid();
    if (lines.empty()) return store_.size();
    const Laid* hit = &lines.back();
    for (const Laid& laid : lines) {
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
    if (point.y() >= hit->top + hit->height() && hit->line == store_.line_count() - 1) return store_.size();
    int offset = row.xToCursor(x);
    const std::int64_t caret_line = store_.line_of(caret_);
    if (!preedit_.isEmpty() && hit->line == caret_line) {
        const int caret = static_cast<int>(caret_ - hit->start);
        if (offset > caret) offset = std::max(caret, offset - static_cast<int>(preedit_.size()));
    }
    return hit->start + offset;
}

// ---- movements --------------------------------------------------------

MemoView::Pos MemoView::next_position(Pos pos, QTextLayout::CursorMode mode) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    const Pos end = store_.line_end(line);
    if (pos >= end) return std::min(pos + 1, store_.size());
    const QTextLayout layout(qstring_of(store_.line_text(line)), font());
    return start + layout.nextCursorPosition(static_cast<int>(pos - start), mode);
}

MemoView::Pos MemoView::previous_position(Pos pos, QTextLayout::CursorMode mode) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    if (pos <= start) return std::max<Pos>(pos - 1, 0);
    const QTextLayout layout(qstring_of(store_.line_text(line)), font());
    return start + layout.previousCursorPosition(static_cast<int>(pos - start), mode);
}

MemoView::Pos MemoView::vertical_position(Pos pos, int rows) {
    std::int64_t line = store_.line_of(pos);
    auto layout = layout_line(line);
    const int offset = static_cast<int>(pos - store_.line_start(line));
    int row = layout->lineForTextPosition(offset).lineNumber();
    if (goal_x_ < 0) goal_x_ = static_cast<int>(layout->lineAt(row).cursorToX(offset));
    for (; rows < 0; ++rows) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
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
    return store_.line_start(line) + layout->lineAt(row).xToCursor(goal_x_);
}

MemoView::Pos MemoView::row_edge(Pos pos, bool end) const {
    const std::int64_t line = store_.line_of(pos);
    const Pos start = store_.line_start(line);
    const auto layout = layout_line(line);
    const QTextLine row = layout->lineForTextPosition(static_cast<int>(pos - start));
    if (!end) return start + row.textStart();
    int edge = row.textStart() + row.textLength();
    // A wrapped row ends before the space it wrapped at.
    if (row.lineNumber() + 1 < layout->lineCount() && edge > row.textStart() && layout->text().at(edge - 1).isSpace())
        --edge;
    return start + edge;
}

bool MemoView::handle_movement(QKeyEvent* event) {
    struct Move {
        QKeySequence::StandardKey key;
        bool select;
    };
    const int page = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
    const auto matches = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    Pos target = caret_;
    bool select = false;
    bool vertical = false;
    if (matches(QKeySequence::MoveToNextChar) || matches(QKeySequence::SelectNextChar)) {
        select = matches(QKeySequence::SelectNextChar);
        target = hasSelection() && !select ? selectionEnd() : next_position(caret_, QTextLayout::SkipCharacters);
    } else if (matches(QKeySequence::MoveToPreviousChar) || matches(QKeySequence::SelectPreviousChar)) {
        select = matches(QKeySequence::SelectPreviousChar);
        target = hasSelection() && !select ? selectionStart() : previous_position(caret_, QTextLayout::SkipCharacters);
    } else if (matches(QKeySequence::MoveToNextWord) || matches(QKeySequence::SelectNextWord)) {
        select = matches(QKeySequence::SelectNextWord);
        target = next_position(caret_, QTextLayout::SkipWords);
    } else if (matches(QKeySequence::MoveToPreviousWord) || matches(QKeySequence::SelectPreviousWord)) {
        select = matches(QKeySequence::SelectPreviousWord);
        target = previous_position(caret_, QTextLayout::SkipWords);
    } else if (matches(QKeySequence::MoveToNextLine) || matches(QKeySequence::SelectNextLine)) {
        select = matches(QKeySequence::SelectNextLine);
        target = vertical_position(caret_, 1);
        vertical = true;
    } else if (matches(QKeySequence::MoveToPreviousLine) || matches(QKeySequence::SelectPreviousLine)) {
        select = matches(QKeySequence::SelectPreviousLine);
        target = vertical_position(caret_, -1);
        vertical = true;
    } else if (matches(QKeySequence::MoveToNextPage) || matches(QKeySequence::SelectNextPage)) {
        select = matches(QKeySequence::SelectNextPage);
        const std::int64_t before = store_.line_of(caret_);
        target = vertical_position(caret_, page);
        if (store_.line_of(target) == before && target == caret_) target = store_.size();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(store_.line_of(target) - before));
        vertical = true;
    } else if (matches(QKeySequence::MoveToPreviousPage) || matches(QKeySequence::SelectPreviousPage)) {
        select = matches(QKeySequence::SelectPreviousPage);
        const std::int64_t before = store_.line_of(caret_);
        target = vertical_position(caret_, -page);
        if (target == caret_) target = 0;
        verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(before - store_.line_of(target)));
        vertical = true;
    } else if (matches(QKeySequence::MoveToStartOfLine) || matches(QKeySequence::SelectStartOfLine)) {
        select = matches(QKeySequence::SelectStartOfLine);
        target = row_edge(caret_, false);
    } else if (matches(QKeySequence::MoveToEndOfLine) || matches(QKeySequence::SelectEndOfLine)) {
        select = matches(QKeySequence::SelectEndOfLine);
        target = row_edge(caret_, true);
    } else if (matches(QKeySequence::MoveToStartOfBlock) || matches(QKeySequence::SelectStartOfBlock)) {
        select = matches(QKeySequence::SelectStartOfBlock);
        target = store_.line_start(store_.line_of(caret_));
    } else if (matches(QKeySequence::MoveToEndOfBlock) || matches(QKeySequence::SelectEndOfBlock)) {
        select = matches(QKeySequence::SelectEndOfBlock);
        target = store_.line_end(store_.line_of(caret_));
    } else if (matches(QKeySequence::MoveToStartOfDocument) || matches(QKeySequence::SelectStartOfDocument)) {
        select = matches(QKeySequence::SelectStartOfDocument);
        target = 0;
    } else if (matches(QKeySequence::MoveToEndOfDocument) || matches(QKeySequence::SelectEndOfDocument)) {
        select = matches(QKeySequence::SelectEndOfDocument);
        target = store_.size();
    } else {
        return false;
    }
    const int goal = goal_x_;
    move_caret(target, select);
    goal_x_ = vertical ? goal : -1;
    if (select) set_primary_selection();
    return true;
}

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
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else if (caret_ < store_.size()) replace(caret_, next_position(caret_, QTextLayout::SkipCharacters), QString());
    } else if (matches(QKeySequence::DeleteEndOfWord)) {
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else replace(caret_, next_position(caret_, QTextLayout::SkipWords), QString());
    } else if (matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else replace(previous_position(caret_, QTextLayout::SkipWords), caret_, QString());
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // One character, a surrogate pair whole, as QPlainTextEdit does.
        if (hasSelection()) replace(selectionStart(), selectionEnd(), QString());
        else if (caret_ > 0) replace(store_.character_start(caret_ - 1), caret_, QString());
    } else if (matches(QKeySequence::InsertParagraphSeparator) || matches(QKeySequence::InsertLineSeparator)) {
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
        triple_click_.invalidate();
        const std::int64_t line = store_.line_of(pos);
        setSelection(store_.line_start(line),
                     line + 1 < store_.line_count() ? store_.line_start(line + 1) : store_.size());
        selecting_ = word_drag_ = false;
        set_primary_selection();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selecting_ = true;
        word_drag_ = false;
        move_caret(pos, event->modifiers() & Qt::ShiftModifier);
        goal_x_ = -1;
        event->accept();
    } else if (event->button() == Qt::MiddleButton && !read_only_ &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        move_caret(pos, false);
        if (!text.isEmpty()) replace(caret_, caret_, text);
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

void MemoView::drag_to(QPoint point) {
    // Dragged past the top or bottom: the view follows.
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0) bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height()) bar->setValue(bar->value() + 1);
    point.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    Pos pos = positionAt(point);
    if (word_drag_) {
        // Whole words, the double-clicked one kept.
        const Pos anchor_start = std::min(anchor_, word_anchor_end_);
        if (pos < anchor_start) {
            pos = previous_position(pos + 1, QTextLayout::SkipWords);
            setSelection(word_anchor_end_, pos);
        } else {
            pos = next_position(std::max<Pos>(pos - 1, 0), QTextLayout::SkipWords);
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
    triple_click_.start();
    triple_click_at_ = event->position().toPoint();
    word_anchor_end_ = selectionEnd();
    anchor_ = selectionStart();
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- input methods ----------------------------------------------------

void MemoView::inputMethodEvent(QInputMethodEvent* event) {
    if (read_only_) return event->ignore();
    Pos from = selectionStart(), to = selectionEnd();
    if (!hasSelection() && (event->replacementStart() != 0 || event->replacementLength() != 0)) {
        const std::int64_t line = store_.line_of(caret_);
        // Whole characters of the caret's line, whatever the method asks.
        from = store_.character_start(
            std::clamp<Pos>(caret_ + event->replacementStart(), store_.line_start(line), store_.line_end(line)));
        to = store_.character_end(std::clamp<Pos>(from + event->replacementLength(), from, store_.line_end(line)));
    }
    preedit_.clear();
    if (!event->commitString().isEmpty() || from != to)
        replace(from, to, event->commitString(), TextStore::Edit::kTyping);
    preedit_ = event->preeditString();
    preedit_cursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor) preedit_cursor_ = attribute.start;
    laid_valid_ = false;
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant MemoView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const std::int64_t line = store_.line_of(caret_);
    const Pos start = store_.line_start(line);
    switch (query) {
        case Qt::ImEnabled: return !read_only_;
        case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImFont: return font();
        case Qt::ImCursorRectangle: return QRectF(cursorRect().translated(viewport()->pos()));
        case Qt::ImCursorPosition: return static_cast<int>(caret_ - start);
        case Qt::ImAbsolutePosition: return static_cast<qlonglong>(caret_);
        case Qt::ImAnchorPosition:
            return static_cast<int>(std::clamp<Pos>(anchor_, start, store_.line_end(line)) - start);
        case Qt::ImSurroundingText: return qstring_of(store_.line_text(line));
        case Qt::ImTextBeforeCursor: return text(start, caret_);
        case Qt::ImTextAfterCursor: return text(caret_, store_.line_end(line));
        // Within the caret's line only: an input method asks often, and a
        // selection may hold millions of lines.
        case Qt::ImCurrentSelection: return store_.line_of(anchor_) == line ? selectedText() : QString();
        case Qt::ImMaximumTextLength: return QVariant();
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- focus ------------------------------------------------------------

void MemoView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restart_blink();
    viewport()->update();
}

void MemoView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

}  // namespace tavrik::ui
