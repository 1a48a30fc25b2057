// The memo as the user edits it: real key and mouse events on the widget,
// lines appended between them as a listing appends them, and its text read
// the way a screen reader reads it.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/memo_append.h"
#include "ui/memo_view.h"
#include "ui_test_support.h"

using tavrik::ui::MemoView;

namespace {

// The point at the left edge of the character at `pos`, where a click puts
// the caret just before it.
QPoint point_at(const MemoView& memo, MemoView::Pos pos) {
    const QRect rect = memo.characterRect(pos);
    return {rect.left() + 1, rect.center().y()};
}

// A run of lines, as a listing appends them.
QString many_lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QStringLiteral("/srv/tree/d%1/file%2.txt\n").arg(i / 100).arg(i);
    return text;
}

}  // namespace

class MemoViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoView> memo;

    // Steps, one per entry: "type TEXT", "key SEQUENCE" (as QKeySequence
    // spells it), "append LINE" (the listing's rule), "caret POS", "click
    // POS", "shift-click POS", "double-click POS", "drag FROM TO",
    // "clipboard TEXT".
    void run(const QString& step) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        QWidget* viewport = memo->viewport();
        if (verb == "type") {
            // One key event per character, a pair whole, as a keyboard types it.
            for (qsizetype i = 0; i < rest.size(); ++i) {
                const qsizetype length = rest.at(i).isHighSurrogate() && i + 1 < rest.size() ? 2 : 1;
                QTest::sendKeyEvent(QTest::Click, memo.get(), Qt::Key_unknown, rest.mid(i, length), Qt::NoModifier);
                i += length - 1;
            }
        } else if (verb == "key") {
            const QKeyCombination key = QKeySequence(rest)[0];
            QTest::keyClick(memo.get(), key.key(), key.keyboardModifiers());
        } else if (verb == "append") {
            tavrik::ui::memo_add_line(*memo, rest.toStdString());
        } else if (verb == "caret") {
            memo->setCursorPosition(rest.toLongLong());
        } else if (verb == "click" || verb == "shift-click") {
            const Qt::KeyboardModifiers modifiers = verb == "click" ? Qt::NoModifier : Qt::ShiftModifier;
            QTest::mouseClick(viewport, Qt::LeftButton, modifiers, point_at(*memo, rest.toLongLong()));
        } else if (verb == "double-click") {
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, point_at(*memo, rest.toLongLong()));
        } else if (verb == "drag") {
            const QPoint from = point_at(*memo, rest.section(' ', 0, 0).toLongLong());
            const QPoint to = point_at(*memo, rest.section(' ', 1, 1).toLongLong());
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
            for (int i = 1; i <= 4; ++i) {
                const QPoint at = from + (to - from) * i / 4;
                QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(viewport, &move);
            }
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
        } else if (verb == "clipboard") {
            QApplication::clipboard()->setText(QString(rest).replace("\\n", "\n"));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }

private slots:
    void init() {
        memo = tavrik::ui::testing::show_memo();
        QVERIFY(memo);
    }
    void cleanup() { memo.reset(); }

    void edits_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<qlonglong>("caret");

        const QString many = many_lines(100000);
        const qlonglong middle = many.indexOf("file50000");
        QString typed = many;
        typed.insert(middle, "new\n");
        QTest::newRow("typing in the middle of many lines")
            << many << QStringList{QString("caret %1").arg(middle), "type new", "key Return"} << typed << ""
            << middle + 4;
        QTest::newRow("backspace across a line break") << "ab\ncd" << QStringList{"caret 3", "key Backspace"} << "abcd"
                                                       << "" << 2LL;
        QTest::newRow("delete at a line's end joins the next")
            << "ab\ncd" << QStringList{"caret 2", "key Delete"} << "abcd"
            << "" << 2LL;
        QTest::newRow("selection by shift and the arrows")
            << "ab\ncd\nef" << QStringList{"caret 1", "key Shift+Right", "key Shift+Down"} << "ab\ncd\nef"
            << "b\ncd" << 5LL;
        QTest::newRow("selection by ctrl+shift+end")
            << "ab\ncd" << QStringList{"caret 4", "key Ctrl+Shift+End"} << "ab\ncd"
            << "d" << 5LL;
        QTest::newRow("selection by drag across lines")
            << "alpha beta\ngamma" << QStringList{"drag 6 14"} << "alpha beta\ngamma"
            << "beta\ngam" << 14LL;
        QTest::newRow("double-click selects a word, shift-click extends")
            << "alpha beta gamma" << QStringList{"double-click 7", "shift-click 13"} << "alpha beta gamma"
            << "beta ga" << 13LL;
        QTest::newRow("a third click selects the line")
            << "alpha beta\ngamma" << QStringList{"double-click 7", "click 7"} << "alpha beta\ngamma"
            << "alpha beta\n"
            << 11LL;
        QTest::newRow("cut") << "one two\nthree"
                             << QStringList{"caret 4", "key Shift+End", "key Ctrl+X", "key Ctrl+V", "key Ctrl+V"}
                             << "one twotwo\nthree"
                             << "" << 10LL;
        QTest::newRow("paste over a selection")
            << "abcdef" << QStringList{"clipboard X\\nY", "caret 1", "key Shift+Right", "key Shift+Right", "key Ctrl+V"}
            << "aX\nYdef"
            << "" << 4LL;
        QTest::newRow("typing replaces the selection; undo and redo")
            << "abc" << QStringList{"key Ctrl+A", "type xy", "key Ctrl+Z", "key Ctrl+Z", "key Ctrl+Shift+Z"} << "xy"
            << "" << 2LL;
        QTest::newRow("undo skips the appended lines")
            << "Memo1\n"
            << QStringList{"caret 6", "type abc", "append line", "key Ctrl+Z"} << "Memo1\n\nline"
            << "" << 6LL;
        QTest::newRow("redo after appended lines")
            << "Memo1\n"
            << QStringList{"caret 6", "type abc", "append line", "key Ctrl+Z", "key Ctrl+Shift+Z"} << "Memo1\nabc\nline"
            << "" << 9LL;
        QTest::newRow("a line typed without Enter, then appends")
            << "Memo1\n"
            << QStringList{"caret 6", "type abc", "append x", "append y"} << "Memo1\nabc\nx\ny"
            << "" << 13LL;
        QTest::newRow("the caret after an append, whatever the selection")
            << "Memo1\n"
            << QStringList{"caret 0", "key Shift+Right", "append line"} << "Memo1\nline\n"
            << "" << 11LL;
        QTest::newRow("home, end and the document's ends")
            << "ab\ncd" << QStringList{"caret 4", "key Home", "type <", "key End", "type >", "key Ctrl+Home", "type ^"}
            << "^ab\n<cd>"
            << "" << 1LL;
        QTest::newRow("a character outside the BMP is one step and one backspace")
            << "a😀b" << QStringList{"caret 4", "key Left", "key Left", "key Backspace", "key Right", "type |"} << "😀|b"
            << "" << 3LL;
        QTest::newRow("backspace takes a character outside the BMP whole")
            << "a😀b" << QStringList{"caret 3", "key Backspace"} << "ab"
            << "" << 1LL;
        QTest::newRow("backspace over a character outside the BMP, undone and redone")
            << "" << QStringList{"type a😀", "key Backspace", "key Ctrl+Z", "key Ctrl+Shift+Z"} << "a"
            << "" << 1LL;
        QTest::newRow("undoing backspace over a character outside the BMP")
            << "" << QStringList{"type a😀", "key Backspace", "key Ctrl+Z"} << "a😀"
            << "" << 3LL;
        QTest::newRow("a lone character outside the BMP taken by backspace, then an append")
            << "😀" << QStringList{"caret 2", "key Backspace", "append line"} << "line\n"
            << "" << 5LL;
        QTest::newRow("ctrl+arrows move by words")
            << "one two three" << QStringList{"caret 0", "key Ctrl+Right", "key Ctrl+Right", "type |"}
            << "one two |three"
            << "" << 9LL;
    }
    void edits() {
        QFETCH(QString, before);
        QFETCH(QStringList, steps);
        QFETCH(QString, after);
        QFETCH(QString, selected);
        QFETCH(qlonglong, caret);
        memo->setPlainText(before);
        for (const QString& step : steps) {
            run(step);
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(memo->toPlainText(), after);
        QCOMPARE(memo->selectedText(), selected);
        QCOMPARE(memo->cursorPosition(), caret);
    }

    // Cut and copy reach the clipboard; the appended lines are no undo step,
    // so undo after an append takes back only the typing before it.
    void cut_fills_the_clipboard() {
        memo->setPlainText("one two");
        run("caret 4");
        run("key Shift+End");
        run("key Ctrl+X");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("one "));
        run("key Ctrl+A");
        run("key Ctrl+C");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one "));
    }

    // A long line wraps into rows on screen only: still one line of text,
    // the scroll bar counting lines, not rows. Without wrap it is one row.
    void long_line_wraps_on_screen() {
        QString line;
        for (int i = 0; i < 60; ++i) line += QStringLiteral("word%1 ").arg(i);
        memo->setPlainText(line + "\nnext");
        QCOMPARE(memo->lineCount(), 2);
        const int first_row = memo->characterRect(0).top();
        const int last_row = memo->characterRect(line.size() - 2).top();
        QVERIFY(last_row > first_row);
        // Each row ends at a word: the character after a row's end starts the next.
        QVERIFY(memo->characterRect(line.size() - 2).right() < memo->viewport()->width());
        QVERIFY(memo->verticalScrollBar()->maximum() <= 1);
        // Down moves by rows on screen, within the one line.
        run("caret 0");
        run("key Down");
        QCOMPARE(memo->store().line_of(memo->cursorPosition()), 0);
        QVERIFY(memo->cursorPosition() > 0);
        memo->setWordWrap(false);
        QCOMPARE(memo->characterRect(line.size() - 2).top(), first_row);
    }

    // After an append the memo shows its last lines down to its bottom edge,
    // whatever wraps: a long last name wrapped over several rows, "[End]"
    // below it at the bottom, the line before it still in view.
    void an_append_shows_the_last_lines_whatever_wraps_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("room_for_the_line_before");
        QTest::newRow("the stored size") << 153 << false;
        QTest::newRow("room for the line before") << 200 << true;
        QTest::newRow("the long line taller than the memo") << 60 << false;
    }
    void an_append_shows_the_last_lines_whatever_wraps() {
        QFETCH(int, height);
        QFETCH(bool, room_for_the_line_before);
        memo->resize(385, height);
        memo->setPlainText("Memo1");
        for (int i = 0; i < 20; ++i) tavrik::ui::memo_add_line(*memo, "/srv/short" + std::to_string(i));
        const std::string long_name = std::string(120, 'a') + " " + std::string(120, 'b');
        tavrik::ui::memo_add_line(*memo, "/srv/" + long_name);
        tavrik::ui::memo_add_line(*memo, "[End]");
        QCoreApplication::processEvents();
        const QString text = memo->toPlainText();
        const QRect view = memo->viewport()->rect();
        const QRect end = memo->characterRect(text.lastIndexOf("[End]"));
        QVERIFY(!end.isNull());
        QVERIFY(view.contains(end));
        // "[End]" and the empty line after it are the last rows, at the bottom.
        const QRect last = memo->characterRect(text.size());
        QVERIFY(view.contains(last));
        QVERIFY(view.bottom() - last.bottom() < last.height());
        const QRect long_end = memo->characterRect(text.lastIndexOf('b'));
        QVERIFY(view.contains(long_end));
        QVERIFY(memo->characterRect(text.lastIndexOf('a')).top() < long_end.top());
        if (room_for_the_line_before) {
            const QRect before = memo->characterRect(text.lastIndexOf("/srv/short19"));
            QVERIFY(!before.isNull());
            QVERIFY(view.contains(before));
        }
        QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    }

    // Page keys move the caret a page of rows and the view with it; the
    // wheel scrolls by lines of text.
    void page_keys_and_the_wheel_scroll() {
        memo->setPlainText(many_lines(1000));
        run("caret 0");
        run("key PgDown");
        const std::int64_t line = memo->store().line_of(memo->cursorPosition());
        QVERIFY(line > 1);
        QVERIFY(memo->firstVisibleLine() > 0);
        QVERIFY(memo->firstVisibleLine() <= line);
        run("key PgUp");
        QCOMPARE(memo->store().line_of(memo->cursorPosition()), 0);
        QCOMPARE(memo->firstVisibleLine(), 0);
        const QPoint middle = memo->viewport()->rect().center();
        QWheelEvent wheel(middle, memo->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(memo->viewport(), &wheel);
        QCOMPARE(memo->firstVisibleLine(), QApplication::wheelScrollLines());
    }

    // An input method's text: shown while composed but no part of the text,
    // then committed in its place as typing; the method reads the caret's line.
    void input_method_composes_then_commits() {
        memo->setPlainText("ab\ncd");
        run("caret 4");
        QInputMethodEvent compose(QStringLiteral("かん"), {});
        QApplication::sendEvent(memo.get(), &compose);
        QCOMPARE(memo->toPlainText(), QStringLiteral("ab\ncd"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("漢"));
        QApplication::sendEvent(memo.get(), &commit);
        QCOMPARE(memo->toPlainText(), QStringLiteral("ab\nc漢d"));
        QCOMPARE(memo->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("c漢d"));
        QCOMPARE(memo->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
        QVERIFY(memo->inputMethodQuery(Qt::ImCursorRectangle).toRectF().isValid());
        run("key Ctrl+Z");
        QCOMPARE(memo->toPlainText(), QStringLiteral("ab\ncd"));
    }

    // The usual context menu, its entries enabled as the memo stands, and
    // acting on it.
    void context_menu_acts_on_the_memo() {
        memo->setPlainText("one two");
        run("caret 4");
        run("type x");
        run("key Shift+Left");
        std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
        QStringList entries;
        QList<bool> enabled;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            entries << action->text();
            enabled << action->isEnabled();
        }
        QCOMPARE(entries.size(), 7);  // undo, redo, cut, copy, paste, delete, select all
        QCOMPARE(enabled,
                 (QList<bool>{true, false, true, true, !QApplication::clipboard()->text().isEmpty(), true, true}));
        menu->actions().constFirst()->trigger();  // undo
        QCOMPARE(memo->toPlainText(), QStringLiteral("one two"));
    }

    // A screen reader reads the text, the caret and the selection through
    // Qt's accessibility interfaces, and edits through them as the user would.
    void reads_through_accessibility() {
        memo->setPlainText("Memo1\n");
        tavrik::ui::memo_add_line(*memo, "/tree/été");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(memo.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().multiLine);
        QVERIFY(accessible->state().editable);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        const QString expected = QStringLiteral("Memo1\n/tree/été\n");
        QCOMPARE(text->characterCount(), expected.size());
        QCOMPARE(text->text(0, text->characterCount()), expected);
        QCOMPARE(accessible->text(QAccessible::Value), expected);
        QCOMPARE(text->cursorPosition(), expected.size());
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end), QStringLiteral("/tree/été\n"));
        QCOMPARE(start, 6);
        QCOMPARE(text->textAtOffset(13, QAccessible::WordBoundary, &start, &end), QStringLiteral("été"));
        memo->setSelection(1, 4);
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(start, 1);
        QCOMPARE(end, 4);
        QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
        QVERIFY(editable);
        editable->replaceText(0, 5, QStringLiteral("Memo"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("Memo\n/tree/été\n"));
        QVERIFY(memo->isUndoAvailable());
    }

    // Character, word and sentence queries at every offset, before, at and
    // after it, each answer an item of the text that touches the one at the
    // offset: lines that start with "/" as listing lines do, line ends,
    // "Memo1", sentences, an empty line and a character outside the BMP.
    void boundary_queries_answer_at_every_offset() {
        memo->setPlainText("Memo1\n");
        tavrik::ui::memo_add_line(*memo, "/srv/tree/a b.txt");
        tavrik::ui::memo_add_line(*memo, "");
        tavrik::ui::memo_add_line(*memo, "Hello world. Second one. 😀 ab cd");
        memo->insertText("ab cd");
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(memo.get())->textInterface();
        const QString all = memo->toPlainText();
        const int size = static_cast<int>(all.size());
        for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
            for (int offset = 0; offset <= size; ++offset) {
                const QString where = QStringLiteral("type %1 offset %2").arg(type).arg(offset);
                int at_start = -1, at_end = -1;
                const QString at = text->textAtOffset(offset, type, &at_start, &at_end);
                const int held = std::min(offset, size - 1);
                QVERIFY2(at_start <= held && held < at_end && at_end <= size, qPrintable(where));
                QVERIFY2(at == all.mid(at_start, at_end - at_start), qPrintable(where));
                int start = -1, end = -1;
                const QString before = text->textBeforeOffset(offset, type, &start, &end);
                if (at_start == 0) QVERIFY2(before.isEmpty() && start == -1, qPrintable(where));
                else
                    QVERIFY2(end == at_start && start < end && before == all.mid(start, end - start),
                             qPrintable(where));
                const QString after = text->textAfterOffset(offset, type, &start, &end);
                if (at_end == size) QVERIFY2(after.isEmpty() && start == -1, qPrintable(where));
                else
                    QVERIFY2(start == at_end && start < end && after == all.mid(start, end - start), qPrintable(where));
            }
        }
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(0, QAccessible::WordBoundary, &start, &end), QStringLiteral("Memo1"));
        QCOMPARE(text->textAtOffset(5, QAccessible::WordBoundary, &start, &end), QStringLiteral("\n"));
        QCOMPARE(text->textBeforeOffset(5, QAccessible::WordBoundary, &start, &end), QStringLiteral("Memo1"));
        QCOMPARE(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("/"));
        QCOMPARE(text->textAfterOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("srv"));
        const int hello = static_cast<int>(all.indexOf("Hello"));
        QCOMPARE(text->textAtOffset(hello + 3, QAccessible::SentenceBoundary, &start, &end),
                 QStringLiteral("Hello world. "));
        QCOMPARE(text->textAfterOffset(hello + 3, QAccessible::SentenceBoundary, &start, &end),
                 QStringLiteral("Second one. 😀 ab cd"));
        const int emoji = static_cast<int>(all.indexOf("😀"));
        QCOMPARE(text->textAtOffset(emoji + 1, QAccessible::CharBoundary, &start, &end), QStringLiteral("😀"));
        QCOMPARE(start, emoji);
        QCOMPARE(text->textAtOffset(size, QAccessible::WordBoundary, &start, &end), QStringLiteral("cd"));
    }
};

TAVRIK_UI_TEST_MAIN(MemoViewTest)
#include "memo_view_test.moc"
