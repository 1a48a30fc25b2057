#include "runtime/error_codes.h"

#include <cerrno>

namespace tavrik {

int error_code_from_errno(int err) noexcept {
    switch (err) {
        case 0: return 0;
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return 3;  // path not found
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return 5;  // access denied
        case EMFILE:
        case ENFILE: return 4;  // too many open files
        case EWOULDBLOCK:  // the lock held by another writer (EAGAIN too)
        case ETXTBSY:
        case EBUSY: return 32;  // sharing violation
        case ENOSPC:
        case EDQUOT: return 112;  // disk full
        case ENAMETOOLONG: return 206;
        case EINVAL: return 87;
        case ENOMEM: return 8;
        case EFBIG: return 223;
        case EPIPE: return 109;  // broken pipe
        case ENXIO: return 233;  // a FIFO nobody reads
        case EIO: return 1117;
        case EBADF: return 6;
        default: return 31;  // general failure
    }
}

int chdir_error_code_from_errno(int err) noexcept {
    return err == ENOENT ? 2 : error_code_from_errno(err);
}

std::string in_out_error_message(int code) {
    switch (code) {
        case 2: return "ﾌｧｲﾙが見つかりません";
        case 3: return "不正なﾌｧｲﾙ名です";
        case 4: return "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます";
        case 5: return "ﾌｧｲﾙへのｱｸｾｽが拒否されました";
        case 100: return "ﾌｧｲﾙの末尾以降を読み込みました";
        case 101: return "ﾃﾞｨｽｸがいっぱいです";
        case 106: return "入力値が数値ではありません";
        default: return "I/O ｴﾗｰ (" + std::to_string(code) + ")";
    }
}

}  // namespace tavrik
