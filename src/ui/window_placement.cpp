#include "ui/window_placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tavrik::ui {

QPoint position_within(const QRect& area, const QPoint& wanted, const QSize& outer) {
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    return {clamp(wanted.x(), area.left(), area.left() + area.width() - outer.width()),
            clamp(wanted.y(), area.top(), area.top() + area.height() - outer.height())};
}

namespace {

// Watches the window's own events. The frame is the window manager's: it is
// known once the manager has framed the window, which shows in the window's
// geometry changing (it is moved into the frame, or resized), not when the
// window is shown.
class OuterGeometry final : public QObject {
public:
    OuterGeometry(QWidget& window, const QPoint& position, const QSize& outer)
        : QObject(&window), window_(window), position_(position), outer_(outer) {
        window_.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!placed_) place();
            fit();
            break;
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
    // Before the window is mapped, so the manager takes the position as asked.
    void place() {
        placed_ = true;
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
    bool placed_ = false;
    QSize frame_{0, 0};  // the frame last fitted to; none yet
};

}  // namespace

void keep_outer_geometry(QWidget& window, const QPoint& position, const QSize& outer) {
    new OuterGeometry(window, position, outer);
}

}  // namespace tavrik::ui
