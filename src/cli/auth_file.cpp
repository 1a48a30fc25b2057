#include "cli/auth_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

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
    if (!domain.empty()) login.domain = domain;
    return login;
}

std::optional<SmbLogin> read_auth_file(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            ::close(fd);
            ::explicit_bzero(text.data(), text.size());
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::explicit_bzero(chunk, sizeof chunk);
    ::close(fd);
    SmbLogin login = parse_auth_text(text);
    ::explicit_bzero(text.data(), text.size());
    return login;
}

}  // namespace tavrik::cli
