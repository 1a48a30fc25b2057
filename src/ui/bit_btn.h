// A push button whose kind can bring its caption, glyph and action.
#pragma once

#include <QPushButton>

namespace tavrik::ui {

// Kind Custom is a plain button. Kind Close gives the caption close_caption()
// (C its accelerator), the close glyph, and a click closes the window that
// holds the button; no click handler of the form is involved.
class TBitBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind WRITE setKind)

public:
    enum class Kind { Custom, Close };
    Q_ENUM(Kind)

    explicit TBitBtn(QWidget* parent = nullptr);

    Kind kind() const noexcept { return kind_; }
    // Setting Close sets caption and glyph; the action follows the kind
    // from then on.
    void setKind(Kind kind);

private:
    void act();

    Kind kind_ = Kind::Custom;
};

// The caption the close kind gives its button, a text of the system's in the
// locale's language: "閉じる(&C)" in Japanese, "&Close" in English.
QString close_caption();

}  // namespace tavrik::ui
