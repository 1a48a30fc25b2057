#include "ui/window_placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace tavrik::ui {

QPoint position_within(const QRect& area, const QPoint& wanted, const QSize& outer) {
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    return {clamp(wanted.x(), area.left(), area.left() + area.width() - outer.width()),
            clamp(wanted.y(), area.top(), area.top() + area.height() - outer.height())};
}

namespace {

// On X11 the window manager reports the frame it gives a window in the
// window's _NET_FRAME_EXTENTS property, which may come after the window is
// shown and moved, and with no change of the window's own geometry; this
// tells `notify` each time that property of `window` changes. (The toolkit
// reads the property itself; this only says when.)
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(xcb_connection_t* connection, std::function<void(xcb_window_t)> notify)
        : notify_(std::move(notify)) {
        static constexpr char kName[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, sizeof kName - 1, kName);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            atom_ = reply->atom;
            std::free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameExtentsWatch() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (atom_ == XCB_ATOM_NONE || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == atom_) notify_(property->window);
        return false;  // the toolkit goes on to take the new frame
    }

private:
    std::function<void(xcb_window_t)> notify_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// Watches the window's own events, and on X11 the frame the manager reports.
class OuterGeometry final : public QObject {
public:
    OuterGeometry(QWidget& window, const QPoint& position, const QSize& outer)
        : QObject(&window), window_(window), position_(position), outer_(outer) {
        window_.installEventFilter(this);
        place();
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection()) {
            frame_watch_ = std::make_unique<FrameExtentsWatch>(x11->connection(), [this](xcb_window_t id) {
                if (window_.testAttribute(Qt::WA_WState_Created) && id == window_.winId())
                    QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Before the window is created, the position is the frame's, and the
    // manager places the frame there (north-west gravity).
    void place() {
        const QScreen* screen = window_.screen();
        window_.move(screen ? position_within(screen->availableGeometry(), position_, outer_) : position_);
    }

    void fit() {
        if (!window_.isVisible() || (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const QSize frame = window_.frameGeometry().size() - window_.size();
        if (frame == frame_) return;
        frame_ = frame;
        window_.resize(outer_ - frame);
    }

    QWidget& window_;
    const QPoint position_;
    const QSize outer_;
    QSize frame_{0, 0};  // the frame last fitted to; none yet
    std::unique_ptr<FrameExtentsWatch> frame_watch_;
};

}  // namespace

void keep_outer_geometry(QWidget& window, const QPoint& position, const QSize& outer) {
    new OuterGeometry(window, position, outer);
}

}  // namespace tavrik::ui
