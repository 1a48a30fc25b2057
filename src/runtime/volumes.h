// Mounted volumes: the mount table read as the drive box lists it, and the
// volume that holds a path.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

enum class VolumeKind { Fixed, Optical, Ram, Network };

struct Volume {
    std::string mount_path;  // where it is mounted, unescaped bytes
    std::string fs_type;     // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;      // the mount source: a device path, or the share
    std::string device;      // "major:minor" as the mount table gives it
    VolumeKind kind = VolumeKind::Fixed;
    std::string label;  // empty when the volume has none (or we found none)

    bool operator==(const Volume&) const = default;
};

// The volumes in the text of /proc/<pid>/mountinfo that hold real file
// systems, sorted by mount path (byte order). Pseudo file systems (proc,
// sysfs, cgroup, devpts, ...) are left out; tmpfs and ramfs count only below
// /tmp, /var/tmp, /mnt, /media and /home, where someone made them to keep
// files, not under /dev or /run where the system keeps its own. When two
// mounts share a mount path, the later one (the one on top) is kept. Lines
// that are not well formed are skipped. Labels are left empty.
std::vector<Volume> parse_mountinfo(std::string_view text);

// The text shown for a volume: its mount path, then " [label]" when it has a
// label, or " " and the share for a network volume.
std::string volume_display_name(const Volume& volume);

// The volume whose mount path is the longest leading part of `path` on a
// "/" boundary ("/mnt/a" holds "/mnt/a" and "/mnt/a/b", not "/mnt/ab"); an
// index into `volumes`, or -1 when none holds it (`path` must be absolute).
int volume_index_of(const std::vector<Volume>& volumes, std::string_view path);

// Decodes a name under /dev/disk/by-label, where udev writes unsafe bytes as
// "\xNN" ("My\x20Disk" is "My Disk").
std::string decode_label_name(std::string_view name);

// Labels by the canonical path of their device, read from the links in
// `by_label_dir`; empty when the directory does not exist.
std::map<std::string, std::string> read_volume_labels(const std::string& by_label_dir = "/dev/disk/by-label");

// Gives each volume whose source resolves to a device in `labels` its label.
void attach_labels(std::vector<Volume>& volumes, const std::map<std::string, std::string>& labels);

// The volumes of this process's mount table with their labels; mount points
// that are not directories (a single file bound into a container) are left
// out. Empty when the table cannot be read.
std::vector<Volume> mounted_volumes();

}  // namespace tavrik
