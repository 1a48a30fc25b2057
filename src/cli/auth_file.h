// smbclient's authentication file (-A FILE): "username = NAME",
// "password = SECRET" and "domain = NAME" lines; blank lines and lines
// beginning with "#" or ";" are passed over, as are other keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "smb/smb_login.h"

namespace tavrik::cli {

// An authentication file is a few short lines; a bound keeps a wrong path
// (/dev/zero, a log) from growing the lister without end.
constexpr std::size_t kMaxAuthFileBytes = 64 * 1024;

struct AuthFileRead {
    // The file's login (kind kUser); nothing when the file is refused.
    std::optional<SmbLogin> login;
    // Why it was refused, in words; empty when it was read.
    std::string failure;
    // Set when users other than its owner may read it (group or others):
    // worth a warning, as the password is in the clear there.
    bool readable_by_others = false;
};

// Reads the file at `path`, which must be a regular file of at most
// kMaxAuthFileBytes, reached without following a symbolic link at its
// last step. It is opened without waiting: a FIFO, a device or a folder is
// refused at once, never read.
AuthFileRead read_auth_file(const std::string& path);

// The login from its text ("DOMAIN\USER" in the user line gives the domain
// too, as in -U).
SmbLogin parse_auth_text(const std::string& text);

}  // namespace tavrik::cli
