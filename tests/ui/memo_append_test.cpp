// The memo's append rule: where added lines start, whatever caret and selection.
#include <QTest>

#include <string>
#include <vector>

#include "ui/memo_append.h"
#include "ui/memo_view.h"
#include "ui_test_support.h"

// Runs one table of memos through both overloads of memo_add_lines, then checks the text, the
// caret and the selection. A row holds the text before, the lines to add and the text expected
// after. The vector and the LineBlock range get the same rows, so the two must agree. The macro
// lets QTest carry the vector as a table column.
Q_DECLARE_METATYPE(std::vector<std::string>)

class MemoAppendTest : public QObject {
    Q_OBJECT

private slots:
    void adds_lines_at_the_end_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<std::vector<std::string>>("lines");
        QTest::addColumn<QString>("after");
        using L = std::vector<std::string>;
        QTest::newRow("empty memo") << "" << L{"a", "b"} << "a\nb\n";
        QTest::newRow("after a line break") << "x\n" << L{"a"} << "x\na\n";
        QTest::newRow("after typed text") << "x" << L{"a", "b"} << "x\na\nb";
        QTest::newRow("empty line after typed text") << "x" << L{"", "b"} << "x\nb\n";
        // Where a line break goes is decided again for each line. "x" has no final break, so "a"
        // goes in as "\na"; the empty line then adds only a break, and since the text now ends
        // with one, "b" goes in as "b\n".
        QTest::newRow("empty line among lines after typed text") << "x" << L{"a", "", "b"} << "x\na\nb\n";
        QTest::newRow("empty lines") << "x\n" << L{"", ""} << "x\n\n\n";
        QTest::newRow("nothing to add") << "x" << L{} << "x";
        QTest::newRow("multi-byte text") << "" << L{"出力", "é"} << "出力\né\n";
    }
    void adds_lines_at_the_end() {
        QFETCH(QString, before);
        QFETCH(std::vector<std::string>, lines);
        QFETCH(QString, after);
        // Both ways in: a list of lines, and the window's blocks of lines.
        for (const bool as_block : {false, true}) {
            tavrik::ui::MemoView memo;
            memo.setPlainText(before);
            // A selection at the start is neither replaced nor the place of insertion.
            memo.setSelection(0, 1);
            if (as_block) {
                tavrik::LineBlock block;
                block.push_back("not this one");
                for (const std::string& line : lines) block.push_back(line);
                // Starting at 1 must keep the first entry out of the memo. For the row with no
                // lines the range runs from 1 to 1 and adds nothing.
                tavrik::ui::memo_add_lines(memo, block, 1, block.size());
            } else {
                tavrik::ui::memo_add_lines(memo, lines);
            }
            QCOMPARE(memo.toPlainText(), after);
            if (!lines.empty()) {
                // Positions count UTF-16 units, not bytes: the multi-byte row ends at 5.
                QCOMPARE(memo.cursorPosition(), after.size());
                QVERIFY(!memo.hasSelection());
            }
        }
    }
};

TAVRIK_UI_TEST_MAIN(MemoAppendTest)
#include "memo_append_test.moc"
