// Where a file system keeps its entries' DOS attributes, decided once per
// file system: the first source that answers wins.
//   1. NTFS volumes (the kernel's ntfs3, or ntfs-3g over FUSE):
//      system.ntfs_attrib, the volume's own word;
//   2. SMB client mounts (cifs, smb3): user.cifs.dosattrib, the server's word;
//   3. every other file system: user.DOSATTRIB, as Samba and Wine store it;
// and none at all where no entry can have one (proc, sysfs and the like).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "runtime/per_device.h"

namespace tavrik {

enum class DosSource : std::uint8_t {
    kNone,       // nothing to read
    kNtfs,       // system.ntfs_attrib
    kSmbClient,  // user.cifs.dosattrib
    kSamba,      // user.DOSATTRIB
};

// The extended attribute that holds the source's value (nullptr for kNone).
const char* dos_source_attribute(DosSource source) noexcept;

// The choice for a file system of type `fs_type` (statfs's f_type);
// `answers_ntfs_attrib` tells whether it gave system.ntfs_attrib for one of
// its directories, which is asked only of FUSE and NTFS file systems.
DosSource choose_dos_source(std::int64_t fs_type, bool answers_ntfs_attrib) noexcept;
bool dos_source_needs_probe(std::int64_t fs_type) noexcept;

// The source of the file system that holds `directory` ("" is the root), or
// the open file `fd`. A file system that cannot be asked gives user.DOSATTRIB.
DosSource dos_source_of_directory(const std::string& directory) noexcept;
DosSource dos_source_of_fd(int fd) noexcept;

// Remembers the source per device for one walk (per_device.h).
class DosSourceCache {
public:
    // The source of `device`, which holds `directory`; decided on the first
    // call for that device.
    DosSource source_of(dev_t device, const std::string& directory);
    // The same for the open directory `fd` on `device`.
    DosSource source_of_fd(dev_t device, int fd);

private:
    PerDevice<DosSource> known_;
};

}  // namespace tavrik
