#include "runtime/error_codes.h"

#include <cerrno>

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
        default: return kGeneralFailure;
    }
}

int chdir_error_code_from_errno(int err) noexcept {
    return err == ENOENT ? kFileNotFound : error_code_from_errno(err);
}

std::string in_out_error_message(int code) {
    switch (code) {
        case kFileNotFound: return "ﾌｧｲﾙが見つかりません";
        case kPathNotFound: return "不正なﾌｧｲﾙ名です";
        case kTooManyOpenFiles: return "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます";
        case kAccessDenied: return "ﾌｧｲﾙへのｱｸｾｽが拒否されました";
        case kReadPastEnd: return "ﾌｧｲﾙの末尾以降を読み込みました";
        case kDiskWriteFailed: return "ﾃﾞｨｽｸがいっぱいです";
        case kNotNumeric: return "入力値が数値ではありません";
        default: return "I/O ｴﾗｰ (" + std::to_string(code) + ")";
    }
}

}  // namespace tavrik
