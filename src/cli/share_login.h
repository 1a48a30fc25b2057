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
//   -A FILE: the file's login (the URL's user and domain where it has none);
//   -U USER, or the URL's USER@: that user, with the user's Kerberos ticket
//     where there is one, else the password asked on the terminal now;
//   none: the ticket, else guest; refused, a password asked on the terminal
//     for the login name (if there is a terminal).
// Nothing, with `error` set to errno, when the file cannot be read.
std::optional<SmbAccess> share_access(const CliOptions& options, const SmbUrl& url, int& error);

}  // namespace tavrik::cli
