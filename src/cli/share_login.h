// Who tavrik-list lists a share as, from -U, -A and -N as smbclient takes
// them, and the password prompt on the terminal.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "smb/smb_access.h"

namespace tavrik::cli {

// The access for the share at `url`:
//   -N: guest, nothing asked;
//   -A FILE: `file_login`, the file's (the URL's user and domain where it
//     has none);
//   -U USER, or the URL's USER@: that user, with the user's Kerberos ticket
//     where there is one, else the password asked on the terminal now;
//   none: the ticket, else guest; refused, a password asked on the terminal
//     for the login name (if there is a terminal).
SmbAccess share_access(const CliOptions& options, const SmbUrl& url, const std::optional<SmbLogin>& file_login);

}  // namespace tavrik::cli
