// System error codes: the names of the codes the runtime produces or has a
// message for (Windows numbering, which the I/O messages are written for),
// errno translated to them, and the message text of each code.
#pragma once

#include <string>

namespace tavrik {

namespace error_code {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;  // also: an object that is not open
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kInvalidData = 13;     // a listing the server sent that no folder can be
inline constexpr int kBadNetPath = 53;      // a server name that does not resolve
inline constexpr int kNetNameDeleted = 64;  // a connection that broke off: the server went away
inline constexpr int kBadNetName = 67;      // a share the server does not have
inline constexpr int kInvalidParameter = 87;
inline constexpr int kBrokenPipe = 109;
inline constexpr int kDiskFull = 112;
inline constexpr int kSemTimeout = 121;  // a server that stopped answering
inline constexpr int kFilenameTooLong = 206;
inline constexpr int kFileTooLarge = 223;
inline constexpr int kNoProcessOnPipe = 233;  // a FIFO nobody reads
inline constexpr int kIoDevice = 1117;
inline constexpr int kConnectionRefused = 1225;
inline constexpr int kHostUnreachable = 1232;

// The I/O check's own codes.
inline constexpr int kReadPastEnd = 100;
inline constexpr int kDiskWriteFailed = 101;
inline constexpr int kFileTypeUnknown = 105;  // the opened file's type cannot be told
inline constexpr int kNotNumeric = 106;
}  // namespace error_code

// Code for a failed file operation (create, write, close) with errno `err`.
int error_code_from_errno(int err) noexcept;

// Code for a refused change of the current directory: as above, except that
// ENOENT gives kFileNotFound (a folder removed in the meantime).
int chdir_error_code_from_errno(int err) noexcept;

// The message of the I/O check for `code` in the locale's language
// (platform_text): the fixed texts for 2, 3, 4, 5, 100, 101 and 106, our
// own for a share's failures that we can name (13, 53, 64, 67, 121, 1225,
// 1232), otherwise the numbered one, "I/O error (code)" ("I/O ｴﾗｰ (code)"
// in Japanese), which alone ends in ")".
std::string in_out_error_message(int code);

}  // namespace tavrik
