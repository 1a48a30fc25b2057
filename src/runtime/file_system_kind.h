// Which file systems may answer over a network (or through a daemon): those
// whose calls can wait far longer than a local disk's cached metadata.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "runtime/per_device.h"

namespace tavrik {

// True for FUSE, NFS, SMB (cifs, smb3), 9p, AFS, Ceph, Coda, Lustre and the
// like, by statfs's f_type; false for local disks, tmpfs, proc and sysfs.
bool may_be_remote(std::int64_t fs_type) noexcept;

// The same for the file system of the open file `fd` (false when it cannot
// be asked).
bool may_be_remote_fd(int fd) noexcept;

// Remembers the answer per device for one walk (per_device.h).
class RemoteCache {
public:
    bool of(dev_t device, int fd) {
        return known_.of(device, [fd] { return may_be_remote_fd(fd); });
    }

private:
    PerDevice<bool> known_;
};

}  // namespace tavrik
