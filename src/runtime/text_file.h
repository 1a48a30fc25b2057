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
//
// After write_beside() the same blocks of a regular file are written by a
// thread of the file's own (runtime/block_writer.h), so that the caller does
// not wait for each write. A failure then shows at the caller's next line
// end, or at the close; failed_line() tells which line's block it was.
// Anything else (a pipe, a FIFO, a device) is still written by the caller:
// its reader may take its time, and a queue ahead of it would keep the end
// of a stopped walk waiting on that reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/output_stop.h"

namespace tavrik {

class BlockWriter;

class TextFile {
public:
    static constexpr std::size_t kBufferSize = 128;

    TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // An object still open is closed: the buffered bytes are handed over
    // (failures ignored) and the handle is released.
    ~TextFile();

    // Binds the object to `path` (used whole). State: closed, buffer empty.
    void assign(std::string path);

    // Opens for output (create, or empty an existing file).
    void rewrite();

    // Takes `fd` (standard output) as the open file instead: nothing is
    // refused, locked or emptied; a character device turns pass-through on.
    // close() leaves the descriptor open.
    void attach(int fd);

    // From now on the blocks of a regular file are written by a thread of the
    // file's own; when a block fails, `raise_on_failure` (if given) is set at
    // once. Without a thread (none can start) the blocks go on being written
    // here. A write here that waits on a reader gives up once `stop` is
    // asked and the output takes nothing more.
    void write_beside(std::atomic<bool>* raise_on_failure = nullptr, const OutputStop& stop = {});

    // Appends bytes; a full buffer is handed over at once.
    void write(std::string_view text);

    // Appends CR LF; hands the buffer over in pass-through mode.
    void write_line_end();

    // Hands the buffered bytes over and closes the handle. The handle is
    // released even when that last hand-over fails; the failure is reported.
    void close();

    // The line (counted from 0 by line ends written) that holds the last
    // byte of the block whose writing failed: the line whose writing failed.
    // None while nothing has failed.
    std::optional<std::uint64_t> failed_line() const noexcept;
    // Every line before this one has reached the system.
    std::uint64_t lines_written() const noexcept;

    bool is_open() const noexcept { return fd_ >= 0; }
    bool pass_through() const noexcept { return pass_through_; }
    const std::string& name() const noexcept { return name_; }

private:
    // Hands the buffer to the system (or to the writer); returns 0 or the
    // failure's code.
    int hand_over() noexcept;
    // The line that holds the buffer's last byte.
    std::uint64_t buffer_line() const noexcept { return line_ends_ - (at_line_end_ ? 1 : 0); }
    // Ends the writer: what it holds is written; returns 0 or its failure's code.
    int finish_writer() noexcept;
    // The code of the writer's failure, 0 while there is none.
    int writer_failure() noexcept;
    // Lets an open file go: buffer handed over best-effort, handle closed.
    void let_go() noexcept;

    std::string name_;
    int fd_ = -1;
    bool owns_fd_ = true;    // false for a descriptor taken by attach()
    bool may_wait_ = false;  // not a regular file: writes may wait on a reader
    bool pass_through_ = false;
    std::unique_ptr<BlockWriter> writer_;
    OutputStop stop_;
    std::uint64_t line_ends_ = 0;  // line ends written
    bool at_line_end_ = false;     // the last bytes written are a line end
    std::optional<std::uint64_t> failed_line_;
    std::size_t fill_ = 0;
    char buffer_[kBufferSize] = {};
};

}  // namespace tavrik
