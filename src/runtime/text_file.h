// The listing file: a write-only text file with a 128-byte buffer.
//
// Operations never throw: a failure stores its system code (Windows
// numbering, see error_codes.h) as the pending I/O code, and the caller runs
// io_check() after open, after each line and after close.
//
// Opening creates the file or empties an existing one, but refuses (code 5)
// an existing file that is read-only (no write bit at all) or that the DOS
// attributes mark hidden or system, and refuses (code 32) a file that another
// writer holds locked; a refused open leaves the old file unchanged. While
// open, a regular file is held with an exclusive flock (devices are shared
// and not locked). A character device is written in pass-through mode: every
// line end hands the buffer over.
//
// While a code is pending, writes do nothing, so the output ends where the
// first failure struck. Writing to or closing an object that is not open
// leaves code 6 (a bad handle).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrik {

class TextFile {
public:
    static constexpr std::size_t kBufferSize = 128;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // An object still open is closed: the buffered bytes are handed over
    // (failures ignored) and the handle is released.
    ~TextFile();

    // Binds the object to `path` (used whole). State: closed, buffer empty.
    void assign(std::string path);

    // Opens for output (create, or empty an existing file).
    void rewrite();

    // Appends bytes; a full buffer is handed over at once.
    void write(std::string_view text);

    // Appends CR LF; hands the buffer over in pass-through mode.
    void write_line_end();

    // Hands the buffered bytes over and closes the handle. The handle is
    // released even when that last hand-over fails; the failure is reported.
    void close();

    bool is_open() const noexcept { return fd_ >= 0; }
    bool pass_through() const noexcept { return pass_through_; }
    const std::string& name() const noexcept { return name_; }

private:
    // Hands the buffer to the system; returns 0 or the failure's code.
    int hand_over() noexcept;
    // Lets an open file go: buffer handed over best-effort, handle closed.
    void let_go() noexcept;

    std::string name_;
    int fd_ = -1;
    bool pass_through_ = false;
    std::size_t fill_ = 0;
    char buffer_[kBufferSize] = {};
};

}  // namespace tavrik
