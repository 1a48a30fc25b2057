// smbclient's authentication file (-A FILE): "username = NAME",
// "password = SECRET" and "domain = NAME" lines; blank lines and lines
// beginning with "#" or ";" are passed over, as are other keys.
#pragma once

#include <optional>
#include <string>

#include "smb/smb_login.h"

namespace tavrik::cli {

// The login in the file at `path` (kind kUser); nothing when it cannot be
// read, with `error` set to errno.
std::optional<SmbLogin> read_auth_file(const std::string& path, int& error);

// The login from its text ("DOMAIN\USER" in the user line gives the domain
// too, as in -U).
SmbLogin parse_auth_text(const std::string& text);

}  // namespace tavrik::cli
