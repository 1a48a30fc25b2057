// The drive box: the mounted volumes, moving the directory list between them.
#pragma once

#include <QComboBox>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

#include "runtime/volumes.h"
#include "ui/directory_list_box.h"

namespace tavrik::ui {

// A drop-down list without typing of the volumes that hold real file
// systems, sorted by mount path, each shown as its mount path with its label
// or share. The box's drive is the volume it shows. Choosing another volume
// makes it the drive and, when the linked list is not on it, moves the list
// to the last directory the list showed on that volume in this run, or to its
// mount path. When the list moves onto another volume by itself, the box
// shows that volume without handing anything back.
//
// The box takes the chosen volume at once; the list is moved from a queued
// call just after, so that a refused move (EInOutError) leaves that call's
// event for the application's dispatch and its error box, not the
// toolkit's own handling of the click or key.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(tavrik::ui::TDirectoryListBox* dirList READ dirList WRITE setDirList)

public:
    // Lists the volumes of the process's mount table, read once here.
    explicit TDriveComboBox(QWidget* parent = nullptr);
    // Lists the given volumes (in their order).
    explicit TDriveComboBox(std::vector<Volume> volumes, QWidget* parent = nullptr);

    // Links the box to the list (nullptr unlinks): the box takes the volume
    // of the list's Directory as its drive and follows the list from now on.
    void setDirList(TDirectoryListBox* list);
    TDirectoryListBox* dirList() const noexcept { return list_; }

    const std::vector<Volume>& volumes() const noexcept { return volumes_; }

    // The mount path of the box's drive; empty when it has none.
    std::string Drive() const;

private:
    void fill();
    void moveList();
    void chooseVolume(int index);
    void followList();

    std::vector<Volume> volumes_;
    QPointer<TDirectoryListBox> list_;
    QMetaObject::Connection follow_;
    int drive_ = -1;  // index into volumes_
    // The last directory the list showed on each volume, by mount path.
    std::map<std::string, std::string> last_directory_;
};

}  // namespace tavrik::ui
