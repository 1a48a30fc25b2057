#include "ui/error_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QSpacerItem>
#include <QString>

#include "listing/error_text.h"

namespace tavrik::ui {

namespace {

// The width the box needs for its caption in the title bar: the caption in
// the title font (bold, or a little larger, on many window managers) and,
// beside it, the window icon and up to four buttons with their padding.
int caption_room(const QString& caption) {
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    return title.horizontalAdvance(caption) * 5 / 4 + 10 * title.height();
}

class ErrorBox final : public QMessageBox {
public:
    ErrorBox(const QString& title, const QString& text, const QWidget* centre_on)
        : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, nullptr), centre_on_(centre_on) {
        setTextFormat(Qt::PlainText);
        // A short message would leave the box narrower than its caption.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(caption_room(title), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

protected:
    // The box has its final size here; its frame is not known yet, so it is
    // taken to be like the window's (the same manager frames both).
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (event->spontaneous() || !centre_on_ || !centre_on_->isVisible()) return;
        const QRect outer = centre_on_->frameGeometry();
        const QRect inner = centre_on_->geometry();
        const int frame_shift = ((inner.top() - outer.top()) - (outer.bottom() - inner.bottom())) / 2;
        const QPoint centre = outer.center() + QPoint(0, frame_shift);
        move(centre - QPoint(width() / 2, height() / 2));
    }

private:
    QPointer<const QWidget> centre_on_;
};

}  // namespace

void show_error_box(const std::string& message, const std::string& title, const QWidget* centre_on) {
    ErrorBox box(QString::fromStdString(title), QString::fromStdString(error_box_text(message)), centre_on);
    box.exec();
}

}  // namespace tavrik::ui
