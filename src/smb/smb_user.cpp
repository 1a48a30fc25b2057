#include "smb/smb_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tavrik::cli {

SmbUser split_smb_user(const std::string& text) {
    const std::size_t separator = text.find_first_of("\\/");
    if (separator == std::string::npos) return SmbUser{{}, text};
    return SmbUser{text.substr(0, separator), text.substr(separator + 1)};
}

bool carries_password(const std::string& text) { return text.find('%') != std::string::npos; }

std::string login_name() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) return entry->pw_name;
    return {};
}

}  // namespace tavrik::cli
