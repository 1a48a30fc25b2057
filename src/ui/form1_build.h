// Building the main window from its form resource.
#pragma once

#include <string_view>

class QObject;

namespace tavrik::ui {

class TForm1;

// A handler of the form, as the resource names it.
using FormHandler = void (TForm1::*)(QObject* Sender);

// The handler called `name`; throws std::logic_error for an unknown name.
FormHandler form1_handler(std::string_view name);

// Applies the window's own settings, creates every component of the control
// table as a child of `form` with its stored settings, resolves the drive
// box's directory list, binds the handlers and the member pointers by name
// and sets the tab order. Runs no handler.
void build_form(TForm1& form);

// The caption the close kind gives its button.
inline constexpr const char* kCloseCaption = "閉じる(&C)";

}  // namespace tavrik::ui
