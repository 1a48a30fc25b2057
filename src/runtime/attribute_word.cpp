#include "runtime/attribute_word.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "runtime/dos_attrib.h"
#include "runtime/xattr_value.h"

namespace tavrik {
namespace {

// The directory's own type says directory or not for everything but a link
// (whose target decides) and a file system that reports no types.
bool type_tells_kind(EntryType type) noexcept { return type != DT_UNKNOWN && type != DT_LNK; }

// stat(path), or lstat(path) when the link's target cannot be reached.
// False when neither works (the entry has gone, or a folder on the way
// cannot be searched).
bool stat_entry(const char* path, struct stat& out) noexcept {
    return ::stat(path, &out) == 0 || ::lstat(path, &out) == 0;
}

// Directory or Archive by the file type, and ReadOnly when no write bit is
// set. A link's own mode is 0777, so a dangling link is writable Archive.
std::uint32_t bits_of_mode(mode_t mode) noexcept {
    std::uint32_t bits = S_ISDIR(mode) ? faDirectory : faArchive;
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) bits |= faReadOnly;
    return bits;
}

// The DOS attributes that `source` keeps, through `read` (read_xattr bound to
// a path or to a descriptor); nothing where the value is missing.
template <typename Read>
DosAttributes read_dos_attributes(DosSource source, Read read) {
    const char* const attribute = dos_source_attribute(source);
    if (attribute == nullptr) return {};
    const auto value = read(attribute);
    if (!value) return {};
    return source == DosSource::kSamba ? parse_samba_dos_attrib(*value) : parse_dos_word(*value);
}

// Errors of a stat through a link that say its target is not there: the
// link is then described by itself.
bool target_missing(int err) noexcept { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

// The base without a stat: what the directory's type tells.
std::uint32_t bits_of_type(EntryType type) noexcept {
    if (type == DT_DIR) return faDirectory;
    if (type_tells_kind(type)) return faArchive;
    // A link that neither leads anywhere nor can be looked at is still no
    // directory; DT_UNKNOWN with a failed stat tells nothing.
    return type == DT_LNK ? faArchive : 0;
}

}  // namespace

std::uint32_t attribute_word(const std::string& path, std::string_view name, EntryType type, std::uint32_t wanted,
                             DosSource source) {
    std::uint32_t word = 0;
    struct stat st {};
    // The stat is fresher than the directory's type: it wins should the
    // entry have been replaced in between.
    if ((!type_tells_kind(type) || (wanted & faReadOnly) != 0) && stat_entry(path.c_str(), st))
        word = bits_of_mode(st.st_mode);
    else word = bits_of_type(type);
    if (!name.empty() && name.front() == '.') word |= faHidden;
    if (wants_dos_attributes(wanted)) {
        const auto read = [&path](const char* attribute) { return read_xattr(path.c_str(), attribute); };
        word = apply_dos_attributes(word, read_dos_attributes(source, read));
    }
    return word;
}

EntryAttributes entry_attributes(int dir_fd, const char* name, const char* xattr_path, EntryType type,
                                 std::uint32_t wanted, DosSource source) {
    EntryAttributes out;
    out.link = type == DT_LNK;
    bool reached = true;  // the word describes the target, whose DOS attributes count
    const auto failed = [&out](int err) {
        out.error = err == 0 ? EIO : err;
        return out;
    };
    if (!type_tells_kind(type) || (wanted & faReadOnly) != 0) {
        struct stat st {};
        bool known = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!is_no_value_error(errno)) return failed(errno);
            } else {
                out.link = S_ISLNK(st.st_mode);
                known = !out.link;
            }
        }
        if (known) {
            out.word = bits_of_mode(st.st_mode);
        } else if (::fstatat(dir_fd, name, &st, 0) == 0) {
            out.word = bits_of_mode(st.st_mode);
        } else {
            const int err = errno;
            if (out.link && target_missing(err)) {
                reached = false;
                if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    out.word = bits_of_mode(st.st_mode);
                } else if (is_no_value_error(errno)) {
                    out.word = bits_of_type(type);
                } else {
                    return failed(errno);
                }
            } else if (is_no_value_error(err)) {
                out.word = bits_of_type(type);
            } else {
                return failed(err);
            }
        }
    } else {
        out.word = bits_of_type(type);
    }
    if (name[0] == '.') out.word |= faHidden;
    if (reached && wants_dos_attributes(wanted)) {
        int err = 0;
        const auto read = [xattr_path, &err](const char* attribute) { return read_xattr(xattr_path, attribute, err); };
        const DosAttributes dos = read_dos_attributes(source, read);
        if (err != 0) return failed(err);
        out.word = apply_dos_attributes(out.word, dos);
    }
    return out;
}

std::uint32_t attribute_word_of_fd(int fd) {
    std::uint32_t word = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0) word = bits_of_mode(st.st_mode);
    const auto read = [fd](const char* attribute) { return read_xattr_fd(fd, attribute); };
    return apply_dos_attributes(word, read_dos_attributes(dos_source_of_fd(fd), read));
}

}  // namespace tavrik
