// The attribute word of a directory entry, computed from POSIX metadata.
//
//   0x10 Directory  the entry is a directory (a symbolic link by its target)
//   0x20 Archive    anything but a directory (files, devices, FIFOs,
//                   sockets, dangling links)
//   0x01 ReadOnly   none of S_IWUSR, S_IWGRP, S_IWOTH is set
//   0x02 Hidden     the name begins with ".", or user.DOSATTRIB says hidden
//   0x04 System     user.DOSATTRIB says system
//   0x08 Volume     never
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct stat;

namespace tavrik {

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x3F;

// What the directory itself says of an entry's type (a DT_* value of
// readdir; DT_UNKNOWN when the file system does not say).
using EntryType = unsigned char;

// The attribute word of the entry `name` whose full path is `path`.
//
// `wanted` holds the bits the caller needs exactly; Directory and Archive are
// always exact. Bits outside `wanted` may be reported as 0: the stat is made
// only when ReadOnly is wanted or `type` does not tell directory from
// non-directory (a link, DT_UNKNOWN), and user.DOSATTRIB is read only when
// Hidden or System is wanted. Never fails: metadata that cannot be read
// contributes nothing (a dangling link is described by the link itself).
std::uint32_t attribute_word(const std::string& path, std::string_view name, EntryType type,
                             std::uint32_t wanted = faAnyFile);

// The same word for a caller that has made the stat itself (`st`, or
// nullptr when it failed), so the entry is not looked up twice.
std::uint32_t attribute_word_from_stat(const std::string& path, std::string_view name, EntryType type,
                                       std::uint32_t wanted, const struct stat* st);

// The attribute word of an open file (fstat and fgetxattr on `fd`); the
// name's leading "." is not looked at.
std::uint32_t attribute_word_of_fd(int fd);

}  // namespace tavrik
