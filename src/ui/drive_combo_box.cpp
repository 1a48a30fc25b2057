#include "ui/drive_combo_box.h"

#include <QSignalBlocker>
#include <QStyle>

#include "ui/byte_text.h"
#include "ui/directory_list_box.h"

namespace tavrik::ui {
namespace {

QStyle::StandardPixmap icon_of(VolumeKind kind) {
    switch (kind) {
        case VolumeKind::Network: return QStyle::SP_DriveNetIcon;
        case VolumeKind::Optical: return QStyle::SP_DriveCDIcon;
        case VolumeKind::Ram:
        case VolumeKind::Fixed: break;
    }
    return QStyle::SP_DriveHDIcon;
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : TDriveComboBox(mounted_volumes(), parent) {}

TDriveComboBox::TDriveComboBox(std::vector<Volume> volumes, QWidget* parent)
    : QComboBox(parent), volumes_(std::move(volumes)) {
    setEditable(false);
    fill();
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::chooseVolume);
}

void TDriveComboBox::fill() {
    const QSignalBlocker quiet(this);
    for (const Volume& volume : volumes_) {
        const std::string shown = volume_display_name(volume);
        addItem(style()->standardIcon(icon_of(volume.kind)), text_of_bytes(shown));
    }
    setCurrentIndex(-1);
}

void TDriveComboBox::setDirList(TDirectoryListBox* list) {
    disconnect(follow_);
    list_ = list;
    if (list_ == nullptr) return;
    follow_ = connect(list_, &TDirectoryListBox::OnChange, this, &TDriveComboBox::followList);
    followList();
}

std::string TDriveComboBox::Drive() const {
    return drive_ >= 0 ? volumes_[static_cast<std::size_t>(drive_)].mount_path : std::string();
}

void TDriveComboBox::followList() {
    const std::string directory = list_->Directory();
    drive_ = volume_index_of(volumes_, directory);
    if (drive_ >= 0) last_directory_[Drive()] = directory;
    const QSignalBlocker quiet(this);  // showing the list's volume is no choice
    setCurrentIndex(drive_);
}

void TDriveComboBox::chooseVolume(int index) {
    if (index < 0 || index == drive_) return;
    // The box takes the drive first: if the list then refuses to move, the
    // box stays on the chosen volume, and choosing the list's own volume
    // again brings the two back together without a change of directory.
    drive_ = index;
    if (list_ != nullptr) QMetaObject::invokeMethod(this, &TDriveComboBox::moveList, Qt::QueuedConnection);
}

void TDriveComboBox::moveList() {
    if (list_ == nullptr || drive_ < 0 || volume_index_of(volumes_, list_->Directory()) == drive_) return;
    const std::string drive = Drive();
    const auto last = last_directory_.find(drive);
    list_->setDirectory(last != last_directory_.end() ? last->second : drive);
}

}  // namespace tavrik::ui
