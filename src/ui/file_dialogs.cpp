#include "ui/file_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/directory_stream.h"
#include "ui/byte_text.h"

namespace tavrik::ui {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The one name in `directory` ("" is the root) that Qt shows as `shown`, or
// nothing when there is none or more than one.
std::optional<std::string> name_shown_as(const std::string& directory, const QString& shown) {
    DirectoryStream stream;
    if (stream.open(directory) != 0) return std::nullopt;
    std::optional<std::string> found;
    DirectoryEntry entry;
    while (stream.next(entry)) {
        if (QFile::decodeName(QByteArray::fromStdString(entry.name)) != shown) continue;
        if (found) return std::nullopt;  // ambiguous: better no file than the wrong one
        found = entry.name;
    }
    return found;
}

// Opens the dialog on `path`. The dialog cannot enter a folder whose name it
// shows with U+FFFD, so it opens in the nearest folder it can enter, with the
// rest of the path in its name field.
void preselect(QFileDialog& dialog, const QString& path) {
    QFileInfo folder(path);
    QString rest = folder.fileName();
    for (folder.setFile(folder.path()); !folder.isDir() && !folder.isRoot(); folder.setFile(folder.path()))
        rest = folder.fileName() + QLatin1Char('/') + rest;
    dialog.setDirectory(folder.filePath());
    dialog.selectFile(rest);
}

// Keeps the columns of the dialog's detail view readable: each column but
// the name's at least as wide as its heading and the texts in view (the
// dialog's own widths are made for shorter texts than a locale's sizes and
// dates), and the dialog wide enough to show them all side by side, within
// the screen. Columns only grow, so one the user widened stays so. Measured
// again after the folder's rows change, once per turn of the event
// loop: the view measures only the rows in view, so a folder of any size
// costs the same.
class ReadableColumns final : public QObject {
public:
    ReadableColumns(QFileDialog& dialog, QTreeView& view) : QObject(&dialog), dialog_(dialog), view_(view) {
        fit_.setSingleShot(true);
        connect(&fit_, &QTimer::timeout, this, &ReadableColumns::fit);
        QAbstractItemModel* model = view.model();
        const auto later = [this] { fit_.start(0); };
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
        if (auto* files = qobject_cast<QFileSystemModel*>(model))
            connect(files, &QFileSystemModel::directoryLoaded, this, later);
        later();
    }

private:
    void fit() {
        QHeaderView& header = *view_.header();
        const auto needs = [this, &header](int column) {
            // Public through the base class only.
            const int texts = static_cast<const QAbstractItemView&>(view_).sizeHintForColumn(column);
            return std::max(texts, header.sectionSizeHint(column));
        };
        int wanted = 0;
        for (int column = 0; column < header.count(); ++column) {
            if (header.isSectionHidden(column)) continue;
            if (column > 0 && header.sectionSize(column) < needs(column)) header.resizeSection(column, needs(column));
            wanted += header.sectionSize(column);
        }
        const int missing = wanted - view_.viewport()->width();
        if (missing <= 0) return;
        const QScreen* screen = dialog_.screen();
        const int room = screen ? screen->availableGeometry().width() : dialog_.width() + missing;
        dialog_.resize(std::min(dialog_.width() + missing, std::max(dialog_.width(), room)), dialog_.height());
    }

    QFileDialog& dialog_;
    QTreeView& view_;
    QTimer fit_;
};

}  // namespace

QString dialog_text_of(const QString& path) {
    return QFile::decodeName(QByteArray::fromStdString(bytes_of_text(path)));
}

QString path_from_dialog(const QString& chosen) {
    if (!chosen.contains(QChar::ReplacementCharacter)) return chosen;
    // Component by component: one that exists as given stays, one with a
    // replacement character is matched against the names of its folder.
    std::string path;
    const QStringList parts = chosen.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        std::string name = bytes_of_text(part);
        if (part.contains(QChar::ReplacementCharacter) && !exists(path + "/" + name)) {
            if (std::optional<std::string> found = name_shown_as(path, part)) name = std::move(*found);
        }
        if (i > 0) path += '/';
        path += name;
    }
    return text_of_bytes(path);
}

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
    if (!FileName.isEmpty()) preselect(dialog, dialog_text_of(FileName));
    // Qt's own view of the folder, by the name the dialog gives it.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView")); view && view->model())
        new ReadableColumns(dialog, *view);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = path_from_dialog(chosen.first());
    return true;
}

}  // namespace tavrik::ui
