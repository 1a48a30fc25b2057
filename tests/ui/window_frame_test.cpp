// The main window and the error box under a real window manager (openbox on
// Xvfb): the outer size with the frame, the place on the screen, scaled too
// (QT_SCALE_FACTOR and TAVRIK_TEST_SCREEN come from the test's environment),
// and the error box's width and place.
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/exceptions.h"
#include "support/real_parts.h"
#include "ui/application.h"
#include "ui/form1.h"
#include "ui/window_placement.h"
#include "ui_test_support.h"
#include "x_session.h"

using tavrik::ui::TForm1;

#define REQUIRE_X_SESSION()                                                                      \
    do {                                                                                         \
        if (!missing_.isEmpty()) {                                                               \
            if (tavrik::testing::real_parts_required())                                          \
                QFAIL(qPrintable("missing real part (TAVRIK_REQUIRE_REAL_PARTS=1): " + missing_)); \
            QSKIP(qPrintable(missing_));                                                         \
        }                                                                                        \
    } while (false)

class WindowFrameTest : public QObject {
    Q_OBJECT

public:
    explicit WindowFrameTest(const std::string& missing) : missing_(QString::fromStdString(missing)) {}

private:
    QString missing_;
    std::unique_ptr<TForm1> form;

    QRect screen_area() const { return form->screen()->availableGeometry(); }

private slots:
    void init() {
        if (!missing_.isEmpty()) return;
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() { form.reset(); }

    // Frame and client area together are the stored 709 x 312, once the
    // window manager has framed the window; the frame sits where it is
    // stored, moved only as far as the screen needs.
    void outer_size_includes_the_frame() {
        REQUIRE_X_SESSION();
        QTRY_VERIFY(form->frameGeometry().size() != form->size());  // framed
        QTRY_COMPARE(form->frameGeometry().size(), QSize(709, 312));
        const QPoint expected = tavrik::ui::position_within(screen_area(), QPoint(286, 113), QSize(709, 312));
        QTRY_COMPARE(form->frameGeometry().topLeft(), expected);
        // Controls stay where they are stored; the client area is smaller.
        QCOMPARE(form->BitBtn1->geometry(), QRect(472, 232, 97, 25));
        QVERIFY(form->width() < 709);
    }

    // Every control, the close button included, is on the screen.
    void whole_window_on_screen() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(form->frameGeometry().size(), QSize(709, 312));
        QVERIFY2(screen_area().contains(form->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                .arg(form->frameGeometry().x()).arg(form->frameGeometry().y())
                                .arg(form->frameGeometry().width()).arg(form->frameGeometry().height())
                                .arg(screen_area().width()).arg(screen_area().height())));
        const QRect close(form->BitBtn1->mapToGlobal(QPoint(0, 0)), form->BitBtn1->size());
        QVERIFY(screen_area().contains(close));
    }

    // The short numbered I/O message: the box is still wide enough for its
    // caption in the title bar beside the manager's buttons, and centred on
    // the window.
    void error_box_shows_its_caption_centred_on_the_window() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(form->frameGeometry().size(), QSize(709, 312));
        QRect box_frame;
        int box_width = 0;
        int title_bar = 0;
        int caption_width = 0;
        tavrik::ui::testing::ModalHandler handler("QMessageBox", [&](QWidget& box) {
            QTRY_VERIFY(box.frameGeometry().size() != box.size());  // framed
            box_frame = box.frameGeometry();
            box_width = box.width();
            title_bar = box.geometry().top() - box_frame.top();
            caption_width = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                                .horizontalAdvance(box.windowTitle());
            static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
        });
        tavrik::ui::dispatch_handler([] { throw tavrik::EInOutError("I/O ｴﾗｰ (32)", 32); });
        QVERIFY(handler.done());
        // The caption and, beside it, the window icon and up to four buttons,
        // each as wide as the title bar is high.
        QVERIFY(title_bar > 0);
        QVERIFY2(box_width >= caption_width + 5 * title_bar,
                 qPrintable(QStringLiteral("box %1, caption %2, title bar %3")
                                .arg(box_width).arg(caption_width).arg(title_bar)));
        // The box is placed before its own frame is known, taken to be like
        // the window's; a dialog's frame lacks the resize handle, a few
        // pixels. The screen's centre is far from the window's.
        const QPoint off = box_frame.center() - form->frameGeometry().center();
        QVERIFY2(std::abs(off.x()) <= 4 && std::abs(off.y()) <= 4,
                 qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
        QVERIFY((screen_area().center() - form->frameGeometry().center()).manhattanLength() > 20);
    }
};

int main(int argc, char** argv) {
    int width = 1024;
    int height = 768;
    if (const char* screen = std::getenv("TAVRIK_TEST_SCREEN")) std::sscanf(screen, "%dx%d", &width, &height);
    tavrik::testing::XSession session(width, height);
    if (session.missing().empty()) {
        ::setenv("DISPLAY", session.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // to report the skip
    }
    static char program[] = "/usr/bin/tavrik";
    static char* app_argv[] = {program, nullptr};
    int app_argc = 1;
    tavrik::ui::Application app(app_argc, app_argv);
    WindowFrameTest test(session.missing());
    return QTest::qExec(&test, argc, argv);
}

#include "window_frame_test.moc"
