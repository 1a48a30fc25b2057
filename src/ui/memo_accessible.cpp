/*
 * Answers a screen reader's requests about the memo by translating between Qt's int offsets and
 * the memo's own wider positions. Reads go to the memo and its text store. Edits select a range
 * and then call the memo's insertText, so they obey its read-only flag. Word, character and
 * sentence lookups copy one line into a small text object, let Qt search there and shift the
 * result by the line's start. Qt reaches all of this through a factory, which has to be registered
 * before a memo's interface is first asked for.
 */
#include "ui/memo_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

#include "ui/memo_view.h"

namespace tavrik::ui {

namespace {

using Pos = MemoView::Pos;

// A position past INT_MAX is reported as INT_MAX: 3,000,000,000 becomes 2,147,483,647, where a
// plain cast could come out negative.
int clamp_int(Pos pos) { return static_cast<int>(std::clamp<Pos>(pos, 0, INT_MAX)); }

// One line's text with Qt's own boundary rules: words, characters and
// sentences are looked for within the line, so that a screen reader reading
// at the caret does not copy out a memo of millions of lines.
class LineText final : public QAccessibleTextInterface {
public:
    explicit LineText(QString text) : text_(std::move(text)) {}
    // Qt's boundary search reads text() and characterCount(); the other members are pure virtual
    // in the interface and get neutral answers here.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

private:
    QString text_;
};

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
        // The memo has at most one selection, so index 0 is the one that can exist; other indexes
        // report an empty range at 0.
        if (index != 0 || !memo()->hasSelection()) return;
        *start = clamp_int(memo()->selectionStart());
        *end = clamp_int(memo()->selectionEnd());
    }
    int selectionCount() const override { return memo()->hasSelection() ? 1 : 0; }
    // Adding a selection replaces the present one, because the memo holds a single anchor and
    // caret.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Setting the caret to where it already is brings the anchor to it, which ends the
        // selection without moving the caret.
        if (index == 0) memo()->setCursorPosition(memo()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        // The start becomes the anchor and the end the caret; the memo clamps both to its text.
        if (index == 0) memo()->setSelection(start, end);
    }
    int cursorPosition() const override { return clamp_int(memo()->cursorPosition()); }
    void setCursorPosition(int position) override { memo()->setCursorPosition(position); }
    // An end of -1 is the text's end, as Qt's own text interfaces take it.
    QString text(int start, int end) const override { return memo()->text(start, end < 0 ? memo()->length() : end); }
    int characterCount() const override { return clamp_int(memo()->length()); }
    QRect characterRect(int offset) const override {
        // Lines outside the view have no rectangle. The null answer is returned before mapping,
        // which would otherwise give it a place on the screen.
        const QRect rect = memo()->characterRect(offset);
        if (rect.isNull()) return {};
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = memo()->viewport()->mapFromGlobal(point);
        // positionAt answers with a nearby position even for a point outside the view, so such
        // points are turned away first.
        if (!memo()->viewport()->rect().contains(local)) return -1;
        return clamp_int(memo()->positionAt(local));
    }
    void scrollToSubstring(int start, int) override {
        // Scrolling works by moving the caret, which drops a selection. The second call is needed
        // when the caret is already at `start`, since an unmoved caret does not scroll the view.
        memo()->setCursorPosition(start);
        memo()->ensureCursorVisible();
    }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return in_line(offset, type, start, end, &QAccessibleTextInterface::textBeforeOffset, -1);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return in_line(offset, type, start, end, &QAccessibleTextInterface::textAfterOffset, 1);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return in_line(offset, type, start, end, &QAccessibleTextInterface::textAtOffset, 0);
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
    using Finder = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;

    MemoView* memo() const { return static_cast<MemoView*>(widget()); }

    // Lines from the store's index; the whole text only when asked for it;
    // characters, words and sentences within the line at `offset` (the
    // line before or after for `step` -1 or 1 at its edge).
    QString in_line(int offset, QAccessible::TextBoundaryType type, int* start, int* end, Finder finder,
                    int step) const {
        const TextStore& store = memo()->store();
        *start = *end = -1;
        // An offset equal to the character count is accepted: it is the caret's place after the
        // last character.
        if (offset < 0 || offset > characterCount()) return {};
        if (type == QAccessible::NoBoundary) {
            if (step != 0) return {};
            *start = 0;
            *end = characterCount();
            return memo()->toPlainText();
        }
        std::int64_t line = store.line_of(offset);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            line += step;
            if (line < 0 || line >= store.line_count()) return {};
            const Pos from = store.line_start(line);
            // The range takes in the line break: in "ab\ncd", offset 1 with step 0 gives 0 to 3.
            // The last line has no break and ends at the text's size.
            const Pos to = line + 1 < store.line_count() ? store.line_start(line + 1) : store.size();
            *start = clamp_int(from);
            *end = clamp_int(to);
            return memo()->text(from, to);
        }
        const Pos line_start = store.line_start(line);
        const LineText text(memo()->text(line_start, store.line_end(line)));
        int local_start = -1, local_end = -1;
        // The finder works in offsets of the line. In "ab cd\nef gh", offset 7 is local offset 1;
        // the word "ef" is found at 0 to 2 and reported as 6 to 8.
        const QString found = (text.*finder)(static_cast<int>(offset - line_start), type, &local_start, &local_end);
        // Nothing found, as in an empty line, leaves the caller's start and end at -1.
        if (local_start < 0) return {};
        *start = clamp_int(line_start + local_start);
        *end = clamp_int(line_start + local_end);
        return found;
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
