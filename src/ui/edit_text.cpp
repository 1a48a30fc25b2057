/*
 * Passes an edit's text through the byte conversions; the byte setter decodes first, so both
 * setters share one comparison.
 */
#include "ui/edit_text.h"

#include <QLineEdit>
#include <QString>

#include "ui/byte_text.h"

namespace tavrik::ui {

std::string edit_text(const QLineEdit& edit) { return bytes_of_text(edit.text()); }

void set_edit_text(QLineEdit& edit, const QString& text) {
    // setText also clears the undo history, so skipping it keeps that too.
    if (edit.text() != text) edit.setText(text);
}

void set_edit_text(QLineEdit& edit, const std::string& bytes) { set_edit_text(edit, text_of_bytes(bytes)); }

}  // namespace tavrik::ui
