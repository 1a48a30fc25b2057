#include "ui/error_box.h"

#include <QMessageBox>
#include <QString>

#include "listing/error_text.h"

namespace tavrik::ui {

void show_error_box(const std::string& message, const std::string& title) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(error_box_text(message)), QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace tavrik::ui
