// The memo's append rule: where added lines start, whatever caret and selection.
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <string>
#include <vector>

#include "ui/memo_append.h"
#include "ui_test_support.h"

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
        QTest::newRow("empty lines") << "x\n" << L{"", ""} << "x\n\n\n";
        QTest::newRow("nothing to add") << "x" << L{} << "x";
        QTest::newRow("multi-byte text") << "" << L{"出力", "é"} << "出力\né\n";
    }
    void adds_lines_at_the_end() {
        QFETCH(QString, before);
        QFETCH(std::vector<std::string>, lines);
        QFETCH(QString, after);
        QPlainTextEdit memo;
        memo.setPlainText(before);
        // A selection at the start is neither replaced nor the place of insertion.
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        memo.setTextCursor(cursor);
        tavrik::ui::memo_add_lines(memo, lines);
        QCOMPARE(memo.toPlainText(), after);
        if (!lines.empty()) {
            QCOMPARE(memo.textCursor().position(), static_cast<int>(after.size()));
            QVERIFY(!memo.textCursor().hasSelection());
        }
    }
};

TAVRIK_UI_TEST_MAIN(MemoAppendTest)
#include "memo_append_test.moc"
