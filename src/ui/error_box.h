// The standard error box: how every error that leaves a handler reaches the user.
#pragma once

#include <string>

class QWidget;

namespace tavrik::ui {

// Shows `message` after the period rule (error_box_text) in a modal box with
// the critical icon and one OK button, captioned `title` and owned by no
// window of the program; returns when the user has closed it. The box is at
// least wide enough for its caption, and opens centred on `centre_on` when
// that window is shown (on the screen otherwise).
void show_error_box(const std::string& message, const std::string& title, const QWidget* centre_on = nullptr);

}  // namespace tavrik::ui
