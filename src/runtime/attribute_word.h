// The attribute word of a directory entry: a base from POSIX metadata, with
// the entry's DOS attributes on top wherever its file system keeps them.
//
// Base:
//   0x10 Directory  the entry is a directory (a symbolic link by its target)
//   0x20 Archive    anything but a directory (files, devices, FIFOs,
//                   sockets, dangling links)
//   0x01 ReadOnly   none of S_IWUSR, S_IWGRP, S_IWOTH is set
//   0x02 Hidden     the name begins with "."
//   0x04 System, 0x08 Volume: never
// DOS attributes (see dos_source.h for where, dos_attrib.h for their forms):
// a word replaces ReadOnly, Hidden, System and Archive of the base, hex text
// adds its Hidden and System. ReadOnly stays set when the write bits say so,
// and Hidden for a dot-name. Only the six low bits ever appear.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dos_source.h"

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

// Whether bits in `wanted` depend on the entry's DOS attributes; when not,
// its directory's source need not even be decided.
constexpr bool wants_dos_attributes(std::uint32_t wanted) noexcept {
    return (wanted & (faReadOnly | faHidden | faSysFile | faArchive)) != 0;
}

// The word of an entry where nothing is wanted beyond Directory and the
// dot-name's Hidden, and its directory's type tells directory from
// non-directory: known without a call. 0 for a link or DT_UNKNOWN, whose
// word needs a status (every other word has Directory or Archive).
inline std::uint32_t word_of_type(EntryType type, std::string_view name) noexcept {
    if (type == DT_UNKNOWN || type == DT_LNK) return 0;
    const std::uint32_t base = type == DT_DIR ? faDirectory : faArchive;
    return !name.empty() && name.front() == '.' ? base | faHidden : base;
}

// The attribute word of the entry `name` whose full path is `path`, on a
// file system whose DOS attributes live in `source`.
//
// `wanted` holds the bits the caller needs exactly; Directory always is.
// Bits outside `wanted` may be wrong: the stat is made only when ReadOnly is
// wanted or `type` does not tell directory from non-directory (a link,
// DT_UNKNOWN), and the DOS attributes are read (one extended attribute) only
// when wants_dos_attributes(wanted). Never fails: metadata that cannot be
// read contributes nothing (a dangling link is described by the link itself).
std::uint32_t attribute_word(const std::string& path, std::string_view name, EntryType type, std::uint32_t wanted,
                             DosSource source);

// The same for the walk, which must tell a failure from "nothing there".
struct EntryAttributes {
    std::uint32_t word = 0;
    // 0, or the errno of a status or DOS-attribute read that failed for a
    // reason other than "no such value" (EIO, ESTALE, an entry gone): the
    // word cannot be decided then.
    int error = 0;
    bool link = false;  // the entry itself is a symbolic link (known where looked at)
};

// The entry `name` of the open directory `dir_fd`: its status is looked up
// relative to the directory, its extended attribute through `xattr_path`
// (a path that names the same entry; no call takes a descriptor and a name).
// EACCES and EPERM leave the base word standing, as does a link that leads
// nowhere (described by the link itself, which has no DOS attributes).
// Throws std::bad_alloc when a value cannot be held.
EntryAttributes entry_attributes(int dir_fd, const char* name, const char* xattr_path, EntryType type,
                                 std::uint32_t wanted, DosSource source);

// The attribute word of an open file, every bit exact (fstat, and the DOS
// attributes of its file system); the name's leading "." is not looked at.
std::uint32_t attribute_word_of_fd(int fd);

}  // namespace tavrik
