#include "runtime/error_codes.h"

#include <cerrno>

#include "runtime/platform_text.h"

namespace tavrik {

using namespace error_code;

int error_code_from_errno(int err) noexcept {
    switch (err) {
        case 0: return kNone;
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return kAccessDenied;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EWOULDBLOCK:  // the lock held by another writer (EAGAIN too)
        case ETXTBSY:
        case EBUSY: return kSharingViolation;
        case ENOSPC:
        case EDQUOT: return kDiskFull;
        case ENAMETOOLONG: return kFilenameTooLong;
        case EINVAL: return kInvalidParameter;
        case ENOMEM: return kNotEnoughMemory;
        case EFBIG: return kFileTooLarge;
        case EPIPE: return kBrokenPipe;
        case ENXIO: return kNoProcessOnPipe;
        case EIO: return kIoDevice;
        case EBADF: return kInvalidHandle;
        // A share's server, as Windows names its failures. The share's
        // source gives ENONET for a name that does not resolve and ENODEV
        // for a share the server does not have (smb/smb_helper.cpp).
        case ECONNREFUSED: return kConnectionRefused;
        case ENONET: return kBadNetPath;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN: return kHostUnreachable;
        case ENODEV: return kBadNetName;
        case ECONNRESET:
        case ECONNABORTED:
        case ENETRESET:
        case ENOTCONN: return kNetNameDeleted;
        case ETIMEDOUT: return kSemTimeout;
        // A checksum that fails on a disk, a listing from a server that no
        // folder can be (smb/smb_wire.h).
        case EBADMSG:
        case EOVERFLOW: return kInvalidData;
        default: return kGeneralFailure;
    }
}

// ENOTDIR and ELOOP still give kPathNotFound here, through the shared table.
int chdir_error_code_from_errno(int err) noexcept { return err == ENOENT ? kFileNotFound : error_code_from_errno(err); }

std::string in_out_error_message(int code) {
    switch (code) {
        case kFileNotFound: return platform_text("File not found");
        case kPathNotFound: return platform_text("Path not found");
        case kTooManyOpenFiles: return platform_text("Too many open files");
        case kAccessDenied: return platform_text("Access denied");
        case kReadPastEnd: return platform_text("Read past the end of the file");
        case kDiskWriteFailed: return platform_text("Disk full");
        case kNotNumeric: return platform_text("Input is not a number");
        // The platform numbers these and gives no text of its own.
        case kInvalidData: return platform_text("The data is invalid");
        case kBadNetPath: return platform_text("Server name not found");
        case kNetNameDeleted: return platform_text("Connection to the server lost");
        case kBadNetName: return platform_text("Share not found");
        case kSemTimeout: return platform_text("Server did not answer in time");
        case kConnectionRefused: return platform_text("Connection refused");
        case kHostUnreachable: return platform_text("Server not reachable");
        default: return platform_text("I/O error (%d)", std::to_string(code));
    }
}

}  // namespace tavrik
