// The memo under a seeded stream of random events, as a user, an input
// method, a screen reader and a listing make them together: keys, typing
// (characters outside the BMP among them), clicks and drags, input method
// commits with replacement ranges, accessibility edits, appended lines, undo
// and redo. After each event the caret, the selection and the text must be
// whole; now and then undoing every step and redoing them must give the
// text back.
#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <memory>
#include <random>
#include <string>

#include "ui/memo_append.h"
#include "ui/memo_view.h"
#include "ui_test_support.h"

using tavrik::ui::MemoView;

namespace {

// Between the two halves of a surrogate pair.
bool inside_a_pair(const QString& text, MemoView::Pos pos) {
    // Both ends of the text count as outside, and testing them first keeps the two lookups in
    // range. In "a😀" (length 3) only position 2 is inside.
    return pos > 0 && pos < text.size() && text.at(pos - 1).isHighSurrogate() && text.at(pos).isLowSurrogate();
}

}  // namespace

// Each seed is a data row with its own memo. The row loops over act() and check_whole(), with
// check_undo_round_trip() at intervals, and stops at the first failure because later events would
// only blur its cause.
class MemoFuzzTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoView> memo;
    // Every random choice draws from this one generator, so adding, dropping or reordering a draw
    // changes all the events that follow it for a given seed.
    std::mt19937 random;

    // Gives 0 to bound - 1. A bound of 0 or less gives 0, as the distribution must not get an
    // upper limit below its lower one.
    int below(int bound) { return std::uniform_int_distribution<int>(0, std::max(0, bound - 1))(random); }
    // The + 1 takes in the end of the text: length 5 gives 0 to 5. The position may fall between
    // the halves of a pair.
    MemoView::Pos any_position() { return below(static_cast<int>(memo->length()) + 1); }
    QString any_text() {
        static const char* const kTexts[] = {"a", "é", "😀", "漢", " ", "/", "x\ny", "😀😀"};
        return QString::fromUtf8(kTexts[below(std::size(kTexts))]);
    }
    QPoint any_point() { return {below(memo->viewport()->width()), below(memo->viewport()->height())}; }

    // One random event; returns what it was, for the failure's message.
    QString act() {
        // Backspace and Delete stand here twice, to be drawn twice as often as the other keys.
        static const char* const kKeys[] = {"Left",        "Right",     "Up",         "Down",         "Shift+Left",
                                            "Shift+Right", "Ctrl+Left", "Ctrl+Right", "Home",         "End",
                                            "Ctrl+Home",   "Ctrl+End",  "Shift+End",  "PgDown",       "PgUp",
                                            "Backspace",   "Backspace", "Delete",     "Delete",       "Ctrl+Backspace",
                                            "Ctrl+Del",    "Return",    "Ctrl+Z",     "Ctrl+Shift+Z", "Ctrl+A",
                                            "Ctrl+X",      "Ctrl+C",    "Ctrl+V",     "Tab"};
        QAccessibleEditableTextInterface* editable =
            QAccessible::queryAccessibleInterface(memo.get())->editableTextInterface();
        // Keys own two of the ten numbers; the other kinds of event have one each.
        switch (below(10)) {
            case 0:
            case 1: {
                const char* key = kKeys[below(std::size(kKeys))];
                const QKeyCombination combination = QKeySequence(QString::fromLatin1(key))[0];
                QTest::keyClick(memo.get(), combination.key(), combination.keyboardModifiers());
                return QStringLiteral("key ") + key;
            }
            case 2: {
                // Two UTF-16 units hold one whole emoji, so "😀😀" is cut to "😀" and "x\ny" to
                // "x\n". A new text such as "a😀" would be cut inside its pair.
                const QString text = any_text().left(2);
                QTest::sendKeyEvent(QTest::Click, memo.get(), Qt::Key_unknown, text, Qt::NoModifier);
                return "type " + text;
            }
            case 3: {
                const QPoint point = any_point();
                const int kind = below(3);
                if (kind == 0) QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
                else if (kind == 1) QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, point);
                else QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
                return QStringLiteral("mouse %1 at %2,%3").arg(kind).arg(point.x()).arg(point.y());
            }
            case 4: {
                QInputMethodEvent event(below(2) ? any_text() : QString(), {});
                // The start, -3 to 3, is relative to the caret, so the range can leave the text:
                // with the caret at 1, a start of -3 means position -2.
                const int start = below(7) - 3, length = below(5);
                // One commit in three is empty, which with a length above 0 asks for a removal
                // alone.
                const QString commit = below(3) ? any_text() : QString();
                event.setCommitString(commit, start, length);
                QApplication::sendEvent(memo.get(), &event);
                return QStringLiteral("input method %1 %2 %3").arg(start).arg(length).arg(commit);
            }
            case 5: {
                const int start = static_cast<int>(any_position()), end = static_cast<int>(any_position());
                const QString text = below(2) ? any_text() : QString();
                // The two positions come in either order and are sorted for the call, while the
                // message keeps them as drawn.
                editable->replaceText(std::min(start, end), std::max(start, end), text);
                return QStringLiteral("accessible replace %1 %2 %3").arg(start).arg(end).arg(text);
            }
            case 6: {
                const MemoView::Pos anchor = any_position(), caret = any_position();
                memo->setSelection(anchor, caret);
                return QStringLiteral("select %1 %2").arg(anchor).arg(caret);
            }
            case 7: {
                const std::string line = (any_text() + any_text()).toStdString();
                tavrik::ui::memo_add_line(*memo, line);
                return QStringLiteral("append ") + QString::fromStdString(line);
            }
            // Undo and redo are called without asking whether a step is available, so calls with
            // nothing to do are tried too.
            case 8: memo->undo(); return QStringLiteral("undo");
            default: memo->redo(); return QStringLiteral("redo");
        }
    }

    // The caret and selection on characters, the text valid UTF-16 and in
    // agreement with the store's index of lines.
    void check_whole(const QString& what) {
        const QString text = memo->toPlainText();
        QVERIFY2(text.isValidUtf16(), qPrintable(what));
        QCOMPARE(memo->length(), text.size());
        // An empty text still has one line, and "x\ny" has two.
        QCOMPARE(memo->lineCount(), text.count(QLatin1Char('\n')) + 1);
        for (const MemoView::Pos pos : {memo->cursorPosition(), memo->anchorPosition()}) {
            QVERIFY2(pos >= 0 && pos <= text.size(), qPrintable(what));
            QVERIFY2(!inside_a_pair(text, pos), qPrintable(what));
        }
        const tavrik::ui::TextStore& store = memo->store();
        // Only the caret's line is compared with the text. In "ab\ncd" with the caret at 4 it must
        // start at 3, just after the line feed, end at 5, the text's end, and read "cd".
        const std::int64_t line = store.line_of(memo->cursorPosition());
        const MemoView::Pos start = store.line_start(line), end = store.line_end(line);
        QVERIFY2(start <= memo->cursorPosition() && memo->cursorPosition() <= end, qPrintable(what));
        QVERIFY2(start == 0 || text.at(start - 1) == QLatin1Char('\n'), qPrintable(what));
        QVERIFY2(end == text.size() || text.at(end) == QLatin1Char('\n'), qPrintable(what));
        QCOMPARE(QString::fromStdString(store.line_text(line)), text.mid(start, end - start));
    }

    // Every step undone and redone again gives the text back.
    void check_undo_round_trip(const QString& what) {
        const QString before = memo->toPlainText();
        int steps = 0;
        // Counting matters because redo steps may already be waiting: with 2 waiting and 3 undone
        // here, redoing all 5 would go past the text in `before`.
        for (; memo->isUndoAvailable(); ++steps) memo->undo();
        check_whole(what + " after undoing all");
        for (int i = 0; i < steps; ++i) {
            QVERIFY2(memo->isRedoAvailable(), qPrintable(what));
            memo->redo();
        }
        QCOMPARE(memo->toPlainText(), before);
    }

private slots:
    void init() {
        memo = tavrik::ui::testing::show_memo();
        QVERIFY(memo);
    }
    void cleanup() { memo.reset(); }

    void random_events_keep_the_memo_whole_data() {
        QTest::addColumn<unsigned>("seed");
        for (const unsigned seed : {1u, 2u, 3u, 4u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void random_events_keep_the_memo_whole() {
        QFETCH(unsigned, seed);
        // Short enough for every build; the seeds find the faults the widget
        // had within a few dozen events.
        constexpr int kEvents = 400;
        constexpr int kRoundTripEvery = 40;
        // Seeding in each row lets a seed run alone repeat the events it had among the others.
        random.seed(seed);
        QAccessible::setActive(true);
        memo->setPlainText("Memo1");
        for (int i = 1; i <= kEvents; ++i) {
            // The event itself happens here, inside the building of its message.
            const QString what = QStringLiteral("seed %1 event %2: ").arg(seed).arg(i) + act();
            check_whole(what);
            // A failed check returns only from its helper, so the loop has to ask before it goes
            // on.
            if (QTest::currentTestFailed()) return;
            // Counting from 1 puts the round trips after events 40, 80 and so on, the last after
            // event 400.
            if (i % kRoundTripEvery == 0) check_undo_round_trip(what);
            if (QTest::currentTestFailed()) return;
        }
    }
};

TAVRIK_UI_TEST_MAIN(MemoFuzzTest)
#include "memo_fuzz_test.moc"
