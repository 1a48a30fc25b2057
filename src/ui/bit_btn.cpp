#include "ui/bit_btn.h"

#include <QStyle>

namespace tavrik::ui {

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::clicked, this, &TBitBtn::act);
}

void TBitBtn::setKind(Kind kind) {
    kind_ = kind;
    if (kind_ == Kind::Close) {
        setText(QString::fromUtf8(kCloseCaption));
        setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    }
}

void TBitBtn::act() {
    if (kind_ == Kind::Close) window()->close();
}

}  // namespace tavrik::ui
