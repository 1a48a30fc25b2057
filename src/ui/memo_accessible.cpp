#include "ui/memo_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "ui/memo_view.h"

namespace tavrik::ui {

namespace {

using Pos = MemoView::Pos;

// A position past INT_MAX is reported as INT_MAX: 3,000,000,000 becomes 2,147,483,647, where a
// plain cast could come out negative.
int clamp_int(Pos pos) { return static_cast<int>(std::clamp<Pos>(pos, 0, INT_MAX)); }

// The character (grapheme), word or sentence of `line` that holds `pos`
// (0 <= pos < line.size()), found within the line alone: one boundary asked
// for each way, so that every query ends. (Qt's default search over a whole
// text loops at a line's end or before a "/" in Qt 6.4.)
std::pair<qsizetype, qsizetype> segment_in_line(const QString& line, qsizetype pos,
                                                QTextBoundaryFinder::BoundaryType type) {
    QTextBoundaryFinder finder(type, line.constData(), line.size());
    finder.setPosition(pos);
    qsizetype start = finder.isAtBoundary() ? pos : finder.toPreviousBoundary();
    if (start < 0 || start > pos) start = 0;
    finder.setPosition(pos);
    qsizetype end = finder.toNextBoundary();
    if (end <= pos || end > line.size()) end = line.size();
    return {start, end};
}

QTextBoundaryFinder::BoundaryType finder_type(QAccessible::TextBoundaryType type) {
    switch (type) {
        case QAccessible::WordBoundary: return QTextBoundaryFinder::Word;
        case QAccessible::SentenceBoundary: return QTextBoundaryFinder::Sentence;
        default: return QTextBoundaryFinder::Grapheme;
    }
}

class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit MemoAccessible(MemoView* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // Each base class sits at its own address inside the object, so the pointer must be cast to
    // the requested interface before it becomes void*. Returning plain `this` would hand Qt the
    // wrong vtable.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.editable = !memo()->isReadOnly();
        state.readOnly = memo()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return memo()->toPlainText();
        return QAccessibleWidget::text(kind);
    }

    // Text.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !memo()->hasSelection()) return;
        *start = clamp_int(memo()->selectionStart());
        *end = clamp_int(memo()->selectionEnd());
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) memo()->setCursorPosition(memo()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) memo()->setSelection(start, end);
    }
    int cursorPosition() const override { return clamp_int(memo()->cursorPosition()); }
    void setCursorPosition(int position) override { memo()->setCursorPosition(position); }
    // An end of -1 is the text's end, as Qt's own text interfaces take it.
    QString text(int start, int end) const override { return memo()->text(start, end < 0 ? memo()->length() : end); }
    int characterCount() const override { return clamp_int(memo()->length()); }
    QRect characterRect(int offset) const override {
        const QRect rect = memo()->characterRect(offset);
        if (rect.isNull()) return {};
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        if (!memo()->viewport()->rect().contains(local)) return -1;
        return clamp_int(memo()->positionAt(local));
    }
    void scrollToSubstring(int start, int) override {
        memo()->setCursorPosition(start);
        memo()->ensureCursorVisible();
    }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return found(offset, type, start, end, -1);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return found(offset, type, start, end, 1);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return found(offset, type, start, end, 0);
    }

    // Editable text: the user's edits, each an undo step.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // insertText writes over the selection, so the range has to be selected first. In a read-only
    // memo the selection still moves but the text stays.
    void replaceText(int start, int end, const QString& text) override {
        memo()->setSelection(start, end);
        memo()->insertText(text);
    }

private:
    MemoView* memo() const { return static_cast<MemoView*>(widget()); }

    // The item of `type` at `offset` (`step` 0), or the one before (-1) or
    // after (1) it; none: an empty text and -1 for both ends. Lines come
    // from the store's index and the whole text only when asked for it.
    QString found(int offset, QAccessible::TextBoundaryType type, int* start, int* end, int step) const {
        const TextStore& store = memo()->store();
        *start = *end = -1;
        if (offset < 0 || offset > characterCount()) return {};
        Pos from = 0, to = 0;
        if (type == QAccessible::NoBoundary) {
            if (step != 0) return {};
            to = store.size();
        } else if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            const std::int64_t line = store.line_of(offset) + step;
            if (line < 0 || line >= store.line_count()) return {};
            from = store.line_start(line);
            to = line + 1 < store.line_count() ? store.line_start(line + 1) : store.size();
        } else {
            if (store.size() == 0) return {};
            // At the text's end, the last item is the one at the offset.
            if (!segment_at(std::min<Pos>(offset, store.size() - 1), type, from, to)) return {};
            if (step < 0 && (from == 0 || !segment_at(from - 1, type, from, to))) return {};
            if (step > 0 && (to >= store.size() || !segment_at(to, type, from, to))) return {};
        }
        *start = clamp_int(from);
        *end = clamp_int(to);
        return memo()->text(from, to);
    }

    // The character, word or sentence that holds the character at `pos`
    // (< the text's size): searched within its line; a line break is an
    // item of its own, between the lines.
    bool segment_at(Pos pos, QAccessible::TextBoundaryType type, Pos& from, Pos& to) const {
        const TextStore& store = memo()->store();
        const std::int64_t line = store.line_of(pos);
        const Pos line_start = store.line_start(line);
        const Pos line_end = store.line_end(line);
        if (pos >= line_end) {
            from = line_end;
            to = line_end + 1;
            return to <= store.size();
        }
        const auto [start, end] = segment_in_line(memo()->text(line_start, line_end),
                                                  static_cast<qsizetype>(pos - line_start), finder_type(type));
        from = line_start + start;
        to = line_start + end;
        return from < to;
    }
};

// The cast relies on the class name having matched. For other objects nullptr tells Qt that this
// factory has no interface for them.
QAccessibleInterface* memo_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(MemoView::staticMetaObject.className()) && object && object->isWidgetType())
        return new MemoAccessible(static_cast<MemoView*>(object));
    return nullptr;
}

}  // namespace

// The static's initialiser runs on the first call alone, so a call from each memo's constructor
// registers one factory.
void install_memo_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(memo_factory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace tavrik::ui
