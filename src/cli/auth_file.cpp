/*
 * Reads a login from a small text file of "key = value" lines. The reader opens the path, checks
 * the opened descriptor rather than the path again, and loads a bounded amount into memory before
 * handing the text to the parser. A failure at any of these steps leaves a message in the result
 * and the parser is not run. The text buffer is wiped once the login has been taken from it.
 */
#include "cli/auth_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/error_codes.h"
#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

// Returns a view into the caller's text, so that text must outlive it. A carriage return is
// dropped only at the end, which lets CR LF files parse like LF ones.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Unknown keys and lines without "=" are skipped without an error, and keys match in lower case
// only. When a key is repeated, its last value counts.
SmbLogin parse_auth_text(const std::string& text) {
    SmbLogin login;
    login.kind = SmbLogin::Kind::kUser;
    std::string domain;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // The first "=" splits the line, so a value may hold more of them: "password = a=b" gives
        // "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "username") {
            const SmbUser user = split_smb_user(std::string(value));
            login.user = user.user;
            if (!user.domain.empty()) login.domain = user.domain;
        } else if (key == "password") {
            login.password = value;
        } else if (key == "domain") {
            domain = value;
        }
    }
    // Applied after the loop so that a non-empty domain line wins over a domain within the
    // username, whichever comes first.
    if (!domain.empty()) login.domain = domain;
    return login;
}

AuthFileRead read_auth_file(const std::string& path) {
    AuthFileRead result;
    // O_NONBLOCK: a FIFO without a writer would hold the open; it is refused
    // below anyway. O_NOFOLLOW: a link planted in the file's place is not
    // taken for the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, since later calls may change errno.
        const int err = errno;
        result.failure = err == ELOOP ? std::string("a symbolic link, which is not followed")
                                      : in_out_error_message(chdir_error_code_from_errno(err));
        return result;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        result.failure = in_out_error_message(chdir_error_code_from_errno(errno));
        ::close(fd);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.failure = "not a regular file";
        ::close(fd);
        return result;
    }
    // Only reported to the caller; the file is still read.
    result.readable_by_others = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
    // One byte more than the bound is read, so that a file that grew after
    // fstat is still caught.
    std::string text(kMaxAuthFileBytes + 1, '\0');
    std::size_t size = 0;
    int read_error = 0;
    // A read may return less than asked, so it repeats until end of file, an error or a full
    // buffer.
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read_error = errno;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (read_error != 0) {
        result.failure = in_out_error_message(chdir_error_code_from_errno(read_error));
    } else if (size > kMaxAuthFileBytes || static_cast<std::uintmax_t>(status.st_size) > kMaxAuthFileBytes) {
        result.failure = "larger than 64 KiB, too large for an authentication file";
    } else {
        // Cuts the unused zero bytes off before parsing.
        text.resize(size);
        result.login = parse_auth_text(text);
    }
    ::explicit_bzero(text.data(), text.size());
    return result;
}

}  // namespace tavrik::cli
