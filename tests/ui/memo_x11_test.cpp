// The memo and X's selections, on a real X server (Xvfb with a window
// manager, started by the test): a selection made with the mouse becomes the
// primary selection, a middle click pastes it where it clicks, and copy and
// paste go through the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/real_parts.h"
#include "ui/application.h"
#include "ui/memo_view.h"
#include "ui_test_support.h"
#include "x_session.h"

using tavrik::ui::MemoView;

namespace {

// Aims one pixel inside the character's left edge at mid-height, so a click there puts the caret
// before `pos`, not after it.
QPoint point_at(const MemoView& memo, MemoView::Pos pos) {
    const QRect rect = memo.characterRect(pos);
    return {rect.left() + 1, rect.center().y()};
}

}  // namespace

class MemoX11Test : public QObject {
    Q_OBJECT

public:
    explicit MemoX11Test(std::string missing) : missing_(std::move(missing)) {}

private:
    // Empty when the X session is usable; otherwise the reason that initTestCase reports before
    // any test runs.
    std::string missing_;
    std::unique_ptr<MemoView> memo;

private slots:
    void initTestCase() {
        if (!missing_.empty()) TAVRIK_QT_REAL_PART_MISSING(QString::fromStdString(missing_));
        QVERIFY(QApplication::clipboard()->supportsSelection());
    }
    void init() {
        memo = tavrik::ui::testing::show_memo();
        QVERIFY(memo);
    }
    void cleanup() { memo.reset(); }

    void mouse_selection_is_the_primary_selection() {
        memo->setPlainText("alpha beta\ngamma");
        QWidget* viewport = memo->viewport();
        // Offset 7 lies inside "beta" (6 to 9), so the double-click selects that word.
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, point_at(*memo, 7));
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("beta"));
        // "gamma" starts at 11, so offset 13 falls between "ga" and "mma", and the pasted "beta"
        // gives "gabetamma".
        QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, point_at(*memo, 13));
        QCOMPARE(memo->toPlainText(), QStringLiteral("alpha beta\ngabetamma"));
        // Keyboard selections count too.
        memo->setCursorPosition(0);
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("alpha beta"));
    }

    void copy_and_paste_through_the_clipboard() {
        QString lines;
        for (int i = 0; i < 100000; ++i) lines += QStringLiteral("/srv/tree/file%1.txt\n").arg(i);
        memo->setPlainText(lines);
        QTest::keyClick(memo.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo.get(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), lines);
        // Ctrl+End drops the selection left by Ctrl+A; without it the paste would replace the text
        // instead of doubling it.
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo.get(), Qt::Key_V, Qt::ControlModifier);
        // 200000 line breaks, plus the empty line after the last one.
        QCOMPARE(memo->lineCount(), 200001);
        QCOMPARE(memo->toPlainText(), lines + lines);
    }
};

int main(int argc, char** argv) {
    tavrik::testing::XSession session(1024, 768);
    // Must come before the Application is built, because Qt connects to its display during
    // construction.
    session.use_for_qt();
    static char program[] = "/usr/bin/tavrik";
    // The application gets its own arguments, which must outlive it since Qt keeps references to
    // them; the command line goes to qExec alone.
    static char* app_argv[] = {program, nullptr};
    int app_argc = 1;
    tavrik::ui::Application app(app_argc, app_argv);
    MemoX11Test test(session.missing());
    return QTest::qExec(&test, argc, argv);
}

#include "memo_x11_test.moc"
