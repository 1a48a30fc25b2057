// The main window and the error box under a real window manager (openbox on
// Xvfb): the outer size with the frame, the place on the screen, scaled too
// (QT_SCALE_FACTOR and TAVRIK_TEST_SCREEN come from the test's environment),
// and the error box's width and place.
#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "runtime/exceptions.h"
#include "support/real_parts.h"
#include "ui/application.h"
#include "ui/form1.h"
#include "ui/window_placement.h"
#include "ui_test_support.h"
#include "x_session.h"

using tavrik::ui::TForm1;

namespace {

// The frame the window manager gave `window`, as it reports it in the
// window's _NET_FRAME_EXTENTS, in the window's logical pixels (rounded as
// the toolkit rounds); none before it has reported one.
std::optional<QMargins> frame_extents(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr),
        &std::free);
    if (!atom) return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom,
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
    const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const qreal ratio = window.devicePixelRatioF();
    const auto logical = [ratio](std::uint32_t pixels) { return qRound(pixels / ratio); };
    return QMargins(logical(value[0]), logical(value[2]), logical(value[1]), logical(value[3]));
}

// The window with its frame; the client area alone while it has none.
QRect outer(const QWidget& window) {
    return window.geometry().marginsAdded(frame_extents(window).value_or(QMargins()));
}

}  // namespace

#define REQUIRE_X_SESSION()                                             \
    do {                                                                \
        if (!missing_.isEmpty()) TAVRIK_QT_REAL_PART_MISSING(missing_); \
    } while (false)

class WindowFrameTest : public QObject {
    Q_OBJECT

public:
    WindowFrameTest(tavrik::testing::XSession& session)
        : session_(session), missing_(QString::fromStdString(session.missing())) {}

private:
    tavrik::testing::XSession& session_;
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
        QTRY_VERIFY(frame_extents(*form).has_value());  // framed
        QVERIFY(frame_extents(*form)->top() > 0);
        QTRY_COMPARE(outer(*form).size(), QSize(709, 312));
        const QPoint expected = tavrik::ui::position_within(screen_area(), QPoint(286, 113), QSize(709, 312));
        QCOMPARE(outer(*form).topLeft(), expected);
        // Controls stay where they are stored; the client area is smaller.
        QCOMPARE(form->BitBtn1->geometry(), QRect(472, 232, 97, 25));
        QVERIFY(form->width() < 709);
    }

    // Resized under the manager, the memo follows the window's right and
    // bottom edges and the row of commands the memo's bottom edge; at the
    // stored outer size they stand at their stored places.
    void memo_grows_with_the_window() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(outer(*form).size(), QSize(709, 312));
        QTRY_COMPARE(form->Memo1->geometry(), QRect(312, 64, 385, 153));
        QList<QWidget*> others = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        others.removeAll(form->Memo1);
        QList<QRect> places;
        for (const QWidget* widget : others) places << widget->geometry();
        const QSize client = form->size();
        form->resize(client + QSize(60, 40));
        QTRY_COMPARE(form->size(), client + QSize(60, 40));
        QCOMPARE(form->Memo1->geometry(), QRect(312, 64, 445, 193));
        const QList<QWidget*> row = {form->Button4, form->Button3, form->BitBtn1};
        for (qsizetype i = 0; i < others.size(); ++i)
            QCOMPARE(others[i]->geometry(), places[i].translated(0, row.contains(others[i]) ? 40 : 0));
    }

    // Every control, the close button included, is on the screen.
    void whole_window_on_screen() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(outer(*form).size(), QSize(709, 312));
        const QRect window = outer(*form);
        QVERIFY2(screen_area().contains(window), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                                .arg(window.x())
                                                                .arg(window.y())
                                                                .arg(window.width())
                                                                .arg(window.height())
                                                                .arg(screen_area().width())
                                                                .arg(screen_area().height())));
        const QRect close(form->BitBtn1->mapToGlobal(QPoint(0, 0)), form->BitBtn1->size());
        QVERIFY(screen_area().contains(close));
    }

    // The short numbered I/O message: the box is still wide enough for its
    // caption in the title bar beside the manager's buttons, and centred on
    // the window.
    void error_box_shows_its_caption_centred_on_the_window() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(outer(*form).size(), QSize(709, 312));
        QRect box_client;
        std::optional<QMargins> box_extents;
        int caption_width = 0;
        // The box is always closed, so that a failure cannot leave it open.
        tavrik::ui::testing::ModalHandler handler("QMessageBox", [&](QWidget& box) {
            // Framed, and settled where it is placed (or the wait ends).
            (void)QTest::qWaitFor([this, &box] {  // checked below
                const auto extents = frame_extents(box);
                if (!extents) return false;
                const QPoint off = box.geometry().marginsAdded(*extents).center() - outer(*form).center();
                return std::abs(off.x()) <= 4 && std::abs(off.y()) <= 4;
            });
            box_extents = frame_extents(box);
            box_client = box.geometry();
            caption_width =
                QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box.windowTitle());
            static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
        });
        tavrik::ui::dispatch_handler([] { throw tavrik::EInOutError("I/O ｴﾗｰ (32)", 32); });
        QVERIFY(handler.done());
        QVERIFY(box_extents.has_value());  // framed
        const QRect box_frame = box_client.marginsAdded(*box_extents);
        const int box_width = box_client.width();
        const int title_bar = box_extents->top();
        QVERIFY(title_bar > 0);
        // The caption and, beside it, the window icon and up to four buttons,
        // each as wide as the title bar is high.
        QVERIFY2(
            box_width >= caption_width + 5 * title_bar,
            qPrintable(
                QStringLiteral("box %1, caption %2, title bar %3").arg(box_width).arg(caption_width).arg(title_bar)));
        // The box is placed before its own frame is known, taken to be like
        // the window's; a dialog's frame lacks the resize handle, a few
        // pixels. The screen's centre is far from the window's.
        const QPoint off = box_frame.center() - outer(*form).center();
        QVERIFY2(std::abs(off.x()) <= 4 && std::abs(off.y()) <= 4,
                 qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
        QVERIFY((screen_area().center() - outer(*form).center()).manhattanLength() > 20);
    }

    // A theme switch keeps the size the user gave the window: the toolkit's
    // style and palette change nothing, and the manager's wider frame is
    // taken from the client area, not the stored outer size back. (The last
    // case: the manager keeps the new theme.)
    void a_theme_switch_keeps_the_size() {
        REQUIRE_X_SESSION();
        QTRY_COMPARE(outer(*form).size(), QSize(709, 312));
        form->resize(form->size() + QSize(60, 40));
        const QSize resized(709 + 60, 312 + 40);
        QTRY_COMPARE(outer(*form).size(), resized);
        const QRect memo = form->Memo1->geometry();

        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, Qt::black);
        QApplication::setPalette(dark);
        QTest::qWait(200);  // what the change posts is handled
        QCOMPARE(outer(*form).size(), resized);
        QCOMPARE(form->Memo1->geometry(), memo);

        const QMargins before = *frame_extents(*form);
        QVERIFY(session_.switch_to_wide_frames());
        QTRY_VERIFY(frame_extents(*form) != before);
        QTRY_COMPARE(outer(*form).size(), resized);
        // The outer size is the same, so the memo is where it was.
        QCOMPARE(form->Memo1->geometry(), memo);
    }
};

int main(int argc, char** argv) {
    int width = 1024;
    int height = 768;
    if (const char* screen = std::getenv("TAVRIK_TEST_SCREEN")) std::sscanf(screen, "%dx%d", &width, &height);
    tavrik::testing::XSession session(width, height);
    session.use_for_qt();
    static char program[] = "/usr/bin/tavrik";
    static char* app_argv[] = {program, nullptr};
    int app_argc = 1;
    tavrik::ui::Application app(app_argc, app_argv);
    WindowFrameTest test(session);
    return QTest::qExec(&test, argc, argv);
}

#include "window_frame_test.moc"
