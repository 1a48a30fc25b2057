#include "runtime/file_system_kind.h"

#include <sys/statfs.h>

namespace tavrik {

bool may_be_remote(std::int64_t fs_type) noexcept {
    switch (static_cast<std::uint32_t>(fs_type)) {
        case 0x65735546u:  // FUSE (sshfs, ntfs-3g, rclone, gvfs, ...)
        case 0x6969u:      // NFS
        case 0xFF534D42u:  // cifs
        case 0xFE534D42u:  // smb3
        case 0x517Bu:      // smbfs
        case 0x01021997u:  // 9p
        case 0x5346414Fu:  // AFS
        case 0x6B414653u:  // kAFS
        case 0x00C36400u:  // Ceph
        case 0x73757245u:  // Coda
        case 0x0BD00BD0u:  // Lustre
        case 0x564Cu:      // NCP
            return true;
        default: return false;
    }
}

bool lists_own_inode_in_dot(std::int64_t fs_type) noexcept {
    switch (static_cast<std::uint32_t>(fs_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x58465342u:  // XFS
        case 0x01021994u:  // tmpfs
            return true;
        default: return false;
    }
}

FileSystemTraits file_system_traits_fd(int fd) noexcept {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return {};
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(st.f_type));
    return {may_be_remote(type), lists_own_inode_in_dot(type)};
}

}  // namespace tavrik
