#include "ui/edit_text.h"

#include <QLineEdit>
#include <QString>

namespace tavrik::ui {

std::string edit_text(const QLineEdit& edit) {
    return edit.text().toStdString();
}

void set_edit_text(QLineEdit& edit, const QString& text) {
    if (edit.text() != text) edit.setText(text);
}

void set_edit_text(QLineEdit& edit, const std::string& utf8) {
    set_edit_text(edit, QString::fromStdString(utf8));
}

}  // namespace tavrik::ui
