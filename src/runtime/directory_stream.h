// Reading one directory: its entries' names and types, in the system's order.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/attribute_word.h"

namespace tavrik {

struct DirectoryEntry {
    std::string name;
    EntryType type = 0;  // DT_* from the directory itself
};

class DirectoryStream {
public:
    DirectoryStream() = default;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() { close(); }

    // Opens the directory `path` (links followed); the empty path is the
    // root, as its children's paths "/name" say. Returns 0 or errno.
    int open(const std::string& path);
    // Opens the entry `name` of the open directory `dir_fd` (links followed),
    // one lookup instead of the whole path's.
    int open_at(int dir_fd, const char* name);

    // The open directory's descriptor, owned by the stream (-1 when closed).
    int fd() const noexcept;

    // The device and inode of the open directory.
    dev_t device() const noexcept { return device_; }
    ino_t inode() const noexcept { return inode_; }

    // The next entry ("." and ".." included); false at the end or on a
    // failure of the system (error() then tells which: never "nothing
    // there", a failed read is no end).
    bool next(DirectoryEntry& out);
    int error() const noexcept { return error_; }

    void close() noexcept;
    bool is_open() const noexcept { return dir_ != nullptr; }

private:
    int adopt(int fd);

    void* dir_ = nullptr;  // DIR*
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int error_ = 0;
};

}  // namespace tavrik
