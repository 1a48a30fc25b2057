#include "runtime/attribute_word.h"

#include <dirent.h>
#include <sys/stat.h>

#include "runtime/dos_attrib.h"
#include "runtime/entry_stat.h"

namespace tavrik {
namespace {

// The directory's own type says directory or not for everything but a link
// (whose target decides) and a file system that reports no types.
bool type_tells_kind(EntryType type) noexcept {
    return type != DT_UNKNOWN && type != DT_LNK;
}

}  // namespace

std::uint32_t attribute_word(const std::string& path, std::string_view name, EntryType type,
                             std::uint32_t wanted) {
    if (type_tells_kind(type) && (wanted & faReadOnly) == 0)
        return attribute_word_from_stat(path, name, type, wanted, nullptr);
    struct stat st {};
    return attribute_word_from_stat(path, name, type, wanted, stat_entry(path.c_str(), st) ? &st : nullptr);
}

std::uint32_t attribute_word_from_stat(const std::string& path, std::string_view name, EntryType type,
                                       std::uint32_t wanted, const struct stat* st) {
    std::uint32_t word = 0;
    if (st != nullptr) {
        // The stat is fresher than the directory's type: it wins should the
        // entry have been replaced in between.
        word = attribute_bits_of_mode(st->st_mode);
    } else if (type_tells_kind(type)) {
        word = type == DT_DIR ? faDirectory : faArchive;
    } else if (type == DT_LNK) {
        // Neither the target nor the link can be looked at: what we know is
        // that it is a link, and a link is no directory.
        word = faArchive;
    }
    if ((wanted & (faHidden | faSysFile)) != 0) word |= read_dos_attrib(path);
    if (!name.empty() && name.front() == '.') word |= faHidden;
    return word;
}

std::uint32_t attribute_word_of_fd(int fd) {
    std::uint32_t word = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0) word = attribute_bits_of_mode(st.st_mode);
    return word | read_dos_attrib_fd(fd);
}

}  // namespace tavrik
