#include "ui/bit_btn.h"

#include <QStyle>

#include "runtime/platform_text.h"

namespace tavrik::ui {

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::clicked, this, &TBitBtn::act);
}

void TBitBtn::setKind(Kind kind) {
    kind_ = kind;
    if (kind_ == Kind::Close) {
        setText(close_caption());
        setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    }
}

void TBitBtn::act() {
    if (kind_ == Kind::Close) window()->close();
}

QString close_caption() { return QString::fromUtf8(platform_text("&Close")); }

}  // namespace tavrik::ui
