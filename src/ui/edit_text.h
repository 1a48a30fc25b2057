// Reading and writing an edit's text as bytes (ui/byte_text.h: names that
// are not UTF-8 come back unchanged).
#pragma once

#include <string>

class QLineEdit;
class QString;

namespace tavrik::ui {

// The edit's whole text as bytes.
std::string edit_text(const QLineEdit& edit);

// Replaces the edit's text, but only when it differs: an equal text leaves
// the caret and the selection where they are.
void set_edit_text(QLineEdit& edit, const QString& text);
void set_edit_text(QLineEdit& edit, const std::string& bytes);

}  // namespace tavrik::ui
