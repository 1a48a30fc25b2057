#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "runtime/attribute_word.h"
#include "runtime/block_writer.h"
#include "runtime/error_codes.h"
#include "runtime/io_result.h"
#include "runtime/write_all.h"

namespace tavrik {
namespace {

// O_NONBLOCK only for the open itself: a FIFO without a reader then fails
// with ENXIO instead of blocking the window until someone reads it.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kCreateMode = 0666;

// How often the open-or-create race is run again before we give up on
// telling "existed" from "created". A dangling symbolic link makes O_EXCL fail
// with EEXIST while the open without O_CREAT keeps failing with ENOENT, so an
// unbounded loop would never end.
constexpr int kCreateAttempts = 4;

constexpr char kLineEnd[] = {'\r', '\n'};

// A writer on a pipe whose reader went away must see EPIPE, not die from
// SIGPIPE. The disposition is process-wide, so it is set once.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int open_retrying(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags, kCreateMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct Opened {
    int fd = -1;
    bool existed = false;  // the open did not create the file
};

// Opens `path` for writing without emptying it, and tells whether the file
// was there before: only an existing file is subject to the refusals, and a
// refused file must keep its content.
Opened open_without_truncating(const char* path) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (const int fd = open_retrying(path, kOpenFlags); fd >= 0) return {fd, true};
        if (errno != ENOENT) return {};
        if (const int fd = open_retrying(path, kOpenFlags | O_CREAT | O_EXCL); fd >= 0) return {fd, false};
        if (errno != EEXIST) return {};
        // Someone created it in between, or the name is a dangling link.
    }
    // A dangling link: the plain create makes its target. We cannot tell
    // whether that file was new, so it is treated as existing.
    return {open_retrying(path, kOpenFlags | O_CREAT), true};
}

// Whether an existing file may be replaced: not when its attribute word says
// read-only (no one may write it), hidden or system.
bool may_replace(int fd) { return (attribute_word_of_fd(fd) & (faReadOnly | faHidden | faSysFile)) == 0; }

// Takes the exclusive lock that keeps a second writer out. Returns 0 or the
// refusal's code. The lock is advisory, so a file system that cannot lock
// (ENOLCK, EINVAL) is written without it.
int lock_for_writing(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) return error_code_from_errno(errno);
    return 0;
}

int clear_nonblock(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return error_code_from_errno(errno);
    return 0;
}

// Checks and prepares a freshly opened file. Returns 0 or the code with which
// the open fails; `pass_through` is set for a character device.
int prepare(int fd, bool existed, bool& pass_through) {
    if (const int code = clear_nonblock(fd); code != 0) return code;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return error_code::kFileTypeUnknown;
    if (existed && !may_replace(fd)) return error_code::kAccessDenied;  // a read-only, hidden or system file
    // Only files are locked: a device such as /dev/null is shared by every
    // process on the machine, and one listing going there must not keep
    // another out.
    if (S_ISREG(info.st_mode)) {
        if (const int code = lock_for_writing(fd); code != 0) return code;
        if (::ftruncate(fd, 0) != 0) return error_code_from_errno(errno);
    }
    pass_through = S_ISCHR(info.st_mode);
    return 0;
}

}  // namespace

TextFile::TextFile() = default;
TextFile::~TextFile() { let_go(); }

void TextFile::let_go() noexcept {
    if (fd_ < 0) return;
    // Best effort: a walk abandoned by an exception already has its error on
    // the way to the user, so a failure here is not reported.
    static_cast<void>(hand_over());
    static_cast<void>(finish_writer());
    if (owns_fd_) ::close(fd_);
    fd_ = -1;
}

void TextFile::assign(std::string path) {
    let_go();  // rebinding an open object must not leak its handle and lock
    name_ = std::move(path);
    pass_through_ = false;
    fill_ = 0;
}

void TextFile::rewrite() {
    ignore_sigpipe_once();
    let_go();
    fill_ = 0;
    pass_through_ = false;
    owns_fd_ = true;
    stop_ = {};
    line_ends_ = 0;
    at_line_end_ = false;
    failed_line_.reset();

    const Opened opened = open_without_truncating(name_.c_str());
    if (opened.fd < 0) {
        set_pending_io_code(error_code_from_errno(errno));
        return;
    }
    bool pass_through = false;
    if (const int code = prepare(opened.fd, opened.existed, pass_through); code != 0) {
        ::close(opened.fd);
        set_pending_io_code(code);
        return;
    }
    fd_ = opened.fd;
    pass_through_ = pass_through;
    may_wait_ = may_wait_for_reader(fd_);
}

void TextFile::attach(int fd) {
    ignore_sigpipe_once();
    let_go();
    fill_ = 0;
    owns_fd_ = false;
    stop_ = {};
    line_ends_ = 0;
    at_line_end_ = false;
    failed_line_.reset();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        set_pending_io_code(error_code_from_errno(errno));
        return;
    }
    fd_ = fd;
    pass_through_ = S_ISCHR(info.st_mode);
    may_wait_ = !S_ISREG(info.st_mode);
}

void TextFile::write_beside(std::atomic<bool>* raise_on_failure, const OutputStop& stop) {
    if (fd_ < 0 || writer_) return;
    stop_ = stop;
    if (may_wait_) return;
    BlockWriter::Settings settings;
    settings.fd = fd_;
    settings.raise_on_failure = raise_on_failure;
    try {
        writer_ = std::make_unique<BlockWriter>(settings);
    } catch (const std::system_error&) {
        // No thread to be had: the blocks are written here, as they would be.
    } catch (const std::bad_alloc&) {
    }
}

std::optional<std::uint64_t> TextFile::failed_line() const noexcept { return failed_line_; }

std::uint64_t TextFile::lines_written() const noexcept {
    // Without a writer every block before the buffer has been written, and
    // the buffer holds the line being written.
    return writer_ ? writer_->written_mark() : buffer_line();
}

int TextFile::writer_failure() noexcept {
    if (!writer_ || !writer_->failed()) return 0;
    // Told at every later line and at the close too, as after it nothing
    // more reaches the file.
    failed_line_ = writer_->failed_mark();
    return error_code_from_errno(writer_->error());
}

int TextFile::finish_writer() noexcept {
    if (!writer_) return 0;
    static_cast<void>(writer_->finish());
    const int code = writer_failure();
    writer_.reset();
    return code;
}

void TextFile::write(std::string_view text) {
    // After an unchecked failure the output is already incomplete; adding to
    // it would only hide where it broke off.
    if (pending_io_code() != 0) return;
    if (fd_ < 0) {
        set_pending_io_code(error_code::kInvalidHandle);  // not open
        return;
    }
    if (!text.empty()) at_line_end_ = false;
    while (!text.empty()) {
        const std::size_t count = std::min(kBufferSize - fill_, text.size());
        std::memcpy(buffer_ + fill_, text.data(), count);
        fill_ += count;
        text.remove_prefix(count);
        if (fill_ == kBufferSize) {
            if (const int code = hand_over(); code != 0) {
                set_pending_io_code(code);
                return;  // the rest of the text is dropped with the block
            }
        }
    }
}

void TextFile::write_line_end() {
    at_line_end_ = false;  // the line end's bytes belong to the line before it
    write(std::string_view(kLineEnd, sizeof kLineEnd));
    if (fd_ < 0 || pending_io_code() != 0) return;
    if (pass_through_) {
        if (const int code = hand_over(); code != 0) {
            set_pending_io_code(code);
            return;
        }
    }
    ++line_ends_;
    at_line_end_ = true;
    // A block the writer failed on is told at the line after it at the latest.
    if (const int code = writer_failure(); code != 0) set_pending_io_code(code);
}

void TextFile::close() {
    if (fd_ < 0) {
        if (pending_io_code() == 0) set_pending_io_code(error_code::kInvalidHandle);  // not open
        return;
    }
    int code = hand_over();
    if (const int writer_code = finish_writer(); code == 0) code = writer_code;
    // The handle and its lock are released even when the last block could not
    // be written: the object is never used again, and a handle kept open
    // would keep the file locked until the program ends.
    const int fd = fd_;
    fd_ = -1;
    pass_through_ = false;
    // After EINTR the descriptor is gone on Linux; retrying could close a
    // descriptor that another thread has just been given.
    if (owns_fd_ && ::close(fd) != 0 && errno != EINTR && code == 0) code = error_code_from_errno(errno);
    // An earlier unchecked failure is the one the user should hear about.
    if (code != 0 && pending_io_code() == 0) set_pending_io_code(code);
}

int TextFile::hand_over() noexcept {
    if (fill_ == 0) return 0;
    const std::size_t size = fill_;
    fill_ = 0;  // the block is gone whether or not the write succeeds
    const std::string_view block(buffer_, size);
    if (writer_) {
        if (writer_->put(block, buffer_line())) return 0;
        return writer_failure();
    }
    std::size_t written = 0;
    const int err = write_all_or_stop(fd_, block, may_wait_, stop_, written);
    const int code = error_code_from_errno(err);
    if (code != 0) failed_line_ = buffer_line();
    return code;
}

}  // namespace tavrik
