// Mounting a libfuse session so that the kernel lets calls on one directory
// overlap.
//
// The kernel serializes lookups and directory reads per directory unless
// the file system's INIT reply carries FUSE_PARALLEL_DIROPS, and libfuse
// 3.14 (Debian 12) never sets that flag in its reply, whatever the file
// system asks for. So faultfs, as root, mounts /dev/fuse itself and hands
// the descriptor to the session through libfuse's custom I/O, whose write
// adds the flag to the INIT reply when the kernel offered it. A walk then
// meets what it meets on a network share: many lookups in one directory at
// once.
#pragma once

#include <string>

struct fuse_session;

namespace faultfs {

// Mounts `session` on `mount_point` (root only); false with errno set, and
// a message on standard error, when it cannot.
bool mount_with_parallel_dirops(fuse_session* session, const std::string& mount_point);

// Whether the kernel took parallel directory operations for the mount.
bool parallel_dirops_granted();

}  // namespace faultfs
