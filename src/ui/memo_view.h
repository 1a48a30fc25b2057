// The memo: a multi-line edit over TextStore, made for listings of millions
// of lines. Only the lines in view are laid out and painted; with word wrap
// a long line takes as many rows as it needs on screen, and the scroll bar
// counts lines of text (its value is the first line in view).
//
// It is an editor as QPlainTextEdit is one: caret, typing, selection by
// keyboard and mouse, the clipboard and X's primary selection, undo and redo
// of the user's own edits, input methods, the standard context menu, the
// wheel, focus and Tab. Its text reaches screen readers through
// ui/memo_accessible.h.
//
// The widget holds events, painting, the scroll bars and the signals; the
// text is a TextStore (ui/text_store.h), the caret and selection a
// MemoCaret (ui/memo_caret.h), and the lines in view a MemoLayout
// (ui/memo_layout.h).
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/memo_caret.h"
#include "ui/memo_layout.h"
#include "ui/text_store.h"

class QMenu;

namespace tavrik::ui {

class MemoView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool tabChangesFocus READ tabChangesFocus WRITE setTabChangesFocus)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

public:
    using Pos = TextStore::Pos;  // UTF-16 units from the start of the text

    explicit MemoView(QWidget* parent = nullptr);
    ~MemoView() override;

    // The whole text ("\n" line breaks). Setting it records no undo step and
    // clears the undo history, as QPlainTextEdit does.
    QString toPlainText() const;
    void setPlainText(const QString& text);
    QString text(Pos from, Pos to) const;
    Pos length() const noexcept { return store_.size(); }
    std::int64_t lineCount() const noexcept { return store_.line_count(); }
    // Empty, or ending in a line break.
    bool endsAtLineStart() const noexcept { return store_.ends_at_line_start(); }
    const TextStore& store() const noexcept { return store_; }

    // Adds `bytes` (a listing's lines with their breaks; bytes that are not
    // UTF-8 shown as ui/byte_text.h says) at the end of the text, whatever
    // the caret or selection; no undo step. The caret goes after them.
    void appendBytes(std::string_view bytes);

    Pos cursorPosition() const noexcept { return cursor_.position(); }
    Pos anchorPosition() const noexcept { return cursor_.anchor(); }
    // Moves the caret; with `keep_anchor` the selection runs from the anchor.
    void setCursorPosition(Pos pos, bool keep_anchor = false);
    void setSelection(Pos anchor, Pos caret);
    bool hasSelection() const noexcept { return cursor_.has_selection(); }
    Pos selectionStart() const noexcept { return cursor_.selection_start(); }
    Pos selectionEnd() const noexcept { return cursor_.selection_end(); }
    QString selectedText() const;
    // Replaces the selection (or inserts at the caret) as the user would: one
    // undo step, the caret after the new text.
    void insertText(const QString& text);

    bool wordWrap() const noexcept { return layout_.word_wrap(); }
    void setWordWrap(bool wrap);
    bool tabChangesFocus() const noexcept { return tab_changes_focus_; }
    void setTabChangesFocus(bool changes) noexcept { tab_changes_focus_ = changes; }
    bool isReadOnly() const noexcept { return read_only_; }
    void setReadOnly(bool read_only);

    bool isUndoAvailable() const noexcept { return store_.can_undo(); }
    bool isRedoAvailable() const noexcept { return store_.can_redo(); }
    // Off: nothing is recorded and the history is cleared.
    void setUndoRedoEnabled(bool enabled);

    // The first line in view, maybe cut at the top.
    std::int64_t firstVisibleLine() const;
    // The caret's place on screen, in the viewport's coordinates.
    QRect cursorRect() const;
    // The rectangle of the character at `pos` in the viewport, if in view.
    QRect characterRect(Pos pos) const;
    // The position under `point` (viewport coordinates).
    Pos positionAt(QPoint point) const;
    void ensureCursorVisible();

    QMenu* createStandardContextMenu();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();
    // Lines were appended (appendBytes).
    void linesAppended();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The lines in view, laid out (kept until the text, view or size changes).
    const std::vector<MemoLayout::Laid>& laid() const;
    void update_scroll_range();
    // The view at the end of the scroll range, laid out from its bottom.
    bool at_bottom() const;
    // The row `row_top` to `row_bottom` pixels below `line`'s top lies
    // wholly in the view.
    bool row_in_view(std::int64_t line, int row_top, int row_bottom) const;

    // Edits as the user makes them: a step of undo, the caret after the text.
    void replace(Pos from, Pos to, const QString& text, TextStore::Edit kind = TextStore::Edit::kOther);
    // After any change of the text: the view, the signals, the caret's news.
    void after_edit();
    void move_caret(Pos pos, bool keep_anchor);
    // After the caret or the selection moved: the view, the signals.
    void caret_moved(MemoCaret::Change change);
    void set_primary_selection();

    // Movements, from the caret.
    // `rows` rows on screen from the caret, at the column it keeps.
    Pos vertical_position(int rows);
    bool handle_movement(QKeyEvent* event);
    bool handle_editing(QKeyEvent* event);
    void select_word_at(Pos pos);
    // The drag's selection to `point` (viewport coordinates), the view
    // following past its top or bottom.
    void drag_to(QPoint point);
    void restart_blink();

    TextStore store_;
    MemoCaret cursor_;
    MemoLayout layout_;
    bool tab_changes_focus_ = false;
    bool read_only_ = false;
    bool caret_shown_ = true;
    bool selecting_ = false;      // a drag with the left button
    bool word_drag_ = false;      // the drag after a double-click selects words
    Pos word_anchor_end_ = 0;     // the double-clicked word's end
    QElapsedTimer triple_click_;  // since the last double-click
    QPoint triple_click_at_;
    int preedit_cursor_ = 0;  // the caret within the input method's text
    QBasicTimer blink_;
    QBasicTimer autoscroll_;
    bool from_bottom_ = false;            // the range's end shows the view from its bottom
    std::int64_t bottom_first_line_ = 0;  // the top line in the view from the bottom
    std::string append_buffer_;           // appends that need escapes, reused
};

}  // namespace tavrik::ui
