#include "smb/smb_user.h"

namespace tavrik::cli {

SmbUser split_smb_user(const std::string& text) {
    const std::size_t separator = text.find_first_of("\\/");
    if (separator == std::string::npos) return SmbUser{{}, text};
    return SmbUser{text.substr(0, separator), text.substr(separator + 1)};
}

bool carries_password(const std::string& text) { return text.find('%') != std::string::npos; }

}  // namespace tavrik::cli
