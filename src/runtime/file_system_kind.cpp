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

bool may_be_remote_fd(int fd) noexcept {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    return may_be_remote(static_cast<std::int64_t>(static_cast<std::uint32_t>(st.f_type)));
}

}  // namespace tavrik
