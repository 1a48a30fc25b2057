#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace tavrik::ui {

TFileDialog::TFileDialog(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

bool TFileDialog::Execute() {
    QFileDialog dialog(nullptr);
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    if (mode_ == Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        options |= QFileDialog::DontConfirmOverwrite;
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(options);
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = chosen.first();
    return true;
}

}  // namespace tavrik::ui
