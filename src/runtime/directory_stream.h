// Reading one directory: its entries' names and types, in the system's order.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "runtime/attribute_word.h"

namespace tavrik {

struct DirectoryEntry {
    std::string name;
    EntryType type = 0;  // DT_* from the directory itself
};

class DirectoryStream {
public:
    // Bytes asked of the system per read.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // The most entries one read can give: each takes at least 24 bytes (its
    // 19-byte header and a one-character name with its NUL, 8-aligned).
    static constexpr std::size_t kMostEntriesPerRead = kBufferSize / 24;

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
    // The same for a subdirectory `name` of `dir_fd`, which is on the
    // device `device` on a file system that lists each directory's own
    // inode in its "." (lists_own_inode_in_dot, file_system_kind.h): opened
    // without crossing a mount, the directory is on that device, and its
    // inode is the one its first read lists for "." (read at once, and
    // handed out by next() as ever), so no status is asked. A mount point,
    // an open refused, or a first read without "." goes the way of
    // open_at(), whose identity and errors it then has.
    int open_below_on_device(int dir_fd, const char* name, dev_t device);

    // Reads on from the open directory `dir_fd` (kept open by the caller,
    // which takes it back with release()), where the last stream on it
    // stopped between_reads().
    void resume(int dir_fd) noexcept;

    // The open directory's descriptor, owned by the stream (-1 when closed).
    int fd() const noexcept { return fd_; }
    // Closes the stream but keeps its descriptor open, handed to the caller.
    int release() noexcept;

    // Whether every entry read from the system so far has been handed out
    // and the end has not been met: a stream resumed on the descriptor then
    // goes on with the next entry.
    bool between_reads() const noexcept { return fd_ >= 0 && at_ >= filled_ && !ended_; }

    // Frees the calling thread's spare buffer; for a thread about to end.
    static void free_spare_buffer() noexcept;

    // The device and inode of the open directory.
    dev_t device() const noexcept { return device_; }
    ino_t inode() const noexcept { return inode_; }

    // The next entry ("." and ".." included); false at the end or on a
    // failure of the system (error() then tells which: never "nothing
    // there", a failed read is no end).
    bool next(DirectoryEntry& out);
    // Entries next() hands out before it reads from the system again ("."
    // and ".." among them); where none is waiting, the next read is made
    // now (a failure then waits for next() to tell it).
    std::size_t entries_in_read();
    int error() const noexcept { return error_; }

    void close() noexcept;
    bool is_open() const noexcept { return fd_ >= 0; }

private:
    int adopt(int fd);
    // Reads `fd` from its first entry on (its identity is the caller's).
    void start_reading(int fd) noexcept;
    // Reads the next entries into the buffer; false at the end or on a
    // failure (error() tells which).
    bool read_more();

    // The entries are read with getdents64 straight from the descriptor:
    // no DIR and its buffer per open directory, so a descriptor can be kept
    // for later lookups without a copy. Buffers are reused per thread.
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;  // bytes of buffer_ the last read gave
    std::size_t at_ = 0;      // the next entry's offset in buffer_
    bool ended_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int error_ = 0;
};

}  // namespace tavrik
