#include "ui/window_placement.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrik::ui {

QPoint position_within(const QRect& area, const QPoint& wanted, const QSize& outer) {
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    return {clamp(wanted.x(), area.left(), area.left() + area.width() - outer.width()),
            clamp(wanted.y(), area.top(), area.top() + area.height() - outer.height())};
}

namespace {

// On X11 the window manager reports the frame it gives a window in the
// window's _NET_FRAME_EXTENTS property, which may come after the window is
// shown and moved, and with no change of the window's own geometry. This
// reads the property each time it changes and hands it to `notify` with the
// window's id (left, top, right, bottom in device pixels). It reads the
// property itself rather than asking the toolkit, whose copy of the frame
// may still be the one from before the manager had framed the window.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    using Notify = std::function<void(xcb_window_t, const QMargins&)>;

    FrameExtentsWatch(xcb_connection_t* connection, Notify notify)
        : connection_(connection), notify_(std::move(notify)) {
        static constexpr char kName[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, sizeof kName - 1, kName);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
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
        if (property->atom == atom_ && property->state == XCB_PROPERTY_NEW_VALUE) {
            if (const auto extents = read(property->window)) notify_(property->window, *extents);
        }
        return false;  // the toolkit sees the event too
    }

private:
    std::optional<QMargins> read(xcb_window_t window) const {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, window, atom_, XCB_ATOM_CARDINAL, 0, 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        if (!reply) return std::nullopt;
        std::optional<QMargins> extents;
        if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // left, right, top, bottom
            extents = QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]), static_cast<int>(value[1]),
                               static_cast<int>(value[3]));
        }
        std::free(reply);
        return extents;
    }

    xcb_connection_t* connection_;
    Notify notify_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// Fits the window to the frame the X11 manager reports, and elsewhere to the
// frame the toolkit knows whenever the window's geometry or state changes.
class OuterGeometry final : public QObject {
public:
    OuterGeometry(QWidget& window, const QPoint& position, const QSize& outer, const QList<QWidget*>& anchored,
                  const QList<QWidget*>& below)
        : QObject(&window), window_(window), position_(position), outer_(outer) {
        for (QWidget* control : anchored) anchored_.push_back({control, control->geometry()});
        for (QWidget* control : below) below_.push_back({control, control->geometry()});
        window_.installEventFilter(this);
        place();
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection()) {
            frame_watch_ = std::make_unique<FrameExtentsWatch>(
                x11->connection(), [this](xcb_window_t id, const QMargins& extents) {
                    if (!window_.testAttribute(Qt::WA_WState_Created) || id != window_.winId()) return;
                    const qreal ratio = window_.devicePixelRatioF();
                    const auto logical = [ratio](int pixels) { return qRound(pixels / ratio); };
                    reported_ = QSize(logical(extents.left()) + logical(extents.right()),
                                      logical(extents.top()) + logical(extents.bottom()));
                    QMetaObject::invokeMethod(
                        this, [this] { fit(reported_); }, Qt::QueuedConnection);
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
                // On X11 the manager's own report counts (FrameExtentsWatch).
                fit(frame_watch_ ? reported_ : window_.frameGeometry().size() - window_.size());
                if (event->type() == QEvent::Resize) follow_edges();
                break;
            default: break;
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

    // `frame`: the frame's width and height beyond the client area. The
    // outer size the window has now stays: the stored one until the user
    // resizes it, the user's after that (a new theme brings a new frame,
    // not the stored size back).
    void fit(const QSize& frame) {
        if (!window_.isVisible() || (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
        if (frame == frame_) return;
        const QSize outer = window_.size() + frame_;
        frame_ = frame;
        window_.resize(outer - frame);
        follow_edges();
    }

    // The anchored controls by how far the client area is from its size at
    // the stored outer size; the controls below the first by how far its
    // bottom edge moved.
    void follow_edges() {
        const QSize growth = window_.size() - (outer_ - frame_);
        for (const Anchored& anchored : anchored_) {
            const QRect& stored = anchored.stored;
            anchored.control->setGeometry(stored.x(), stored.y(), std::max(0, stored.width() + growth.width()),
                                          std::max(0, stored.height() + growth.height()));
        }
        if (anchored_.empty()) return;
        const Anchored& leader = anchored_.front();
        const int moved = leader.control->geometry().bottom() - leader.stored.bottom();
        for (const Anchored& follower : below_) follower.control->setGeometry(follower.stored.translated(0, moved));
    }

    struct Anchored {
        QWidget* control;  // a child of the window: lives as long as this
        QRect stored;
    };

    QWidget& window_;
    std::vector<Anchored> anchored_;
    std::vector<Anchored> below_;
    const QPoint position_;
    const QSize outer_;
    QSize frame_{0, 0};     // the frame last fitted to; none yet
    QSize reported_{0, 0};  // the frame the X11 manager reported last
    std::unique_ptr<FrameExtentsWatch> frame_watch_;
};

}  // namespace

void keep_outer_geometry(QWidget& window, const QPoint& position, const QSize& outer, const QList<QWidget*>& anchored,
                         const QList<QWidget*>& below) {
    new OuterGeometry(window, position, outer, anchored, below);
}

}  // namespace tavrik::ui
