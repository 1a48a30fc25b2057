// What the walk asks of a file system, by statfs's f_type: whether it may
// answer over a network (or through a daemon), where calls can wait far
// longer than a local disk's cached metadata; and whether its directories
// tell their own identity in their "." entry.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tavrik {

// True for FUSE, NFS, SMB (cifs, smb3), 9p, AFS, Ceph, Coda, Lustre and the
// like, by statfs's f_type; false for local disks, tmpfs, proc and sysfs.
bool may_be_remote(std::int64_t fs_type) noexcept;

// True for ext2/3/4, XFS and tmpfs: each directory lists "." with the
// inode number its status gives, and a directory on the same mount as its
// parent is on its parent's device. Not so on overlayfs, FUSE or NFS (a
// listed number may not be the status's), nor on btrfs (a subvolume is a
// device of its own without a mount).
bool lists_own_inode_in_dot(std::int64_t fs_type) noexcept;

struct FileSystemTraits {
    bool remote = false;        // may_be_remote
    bool inode_in_dot = false;  // lists_own_inode_in_dot
};

// The traits of the file system of the open file `fd`, by one statfs (none
// of them when it cannot be asked).
FileSystemTraits file_system_traits_fd(int fd) noexcept;

}  // namespace tavrik
