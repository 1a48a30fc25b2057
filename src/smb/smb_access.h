// Who a walk of an smb:// root lists the share as.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "smb/smb_login.h"
#include "smb/smb_url.h"

namespace tavrik {

struct SmbAccess {
    SmbLogin login;
    // When the share refuses `login` at its root: asked for another (a
    // terminal's prompt, the window's dialog), or nothing, and the refusal
    // stands as the root's failure. Called on the walk's thread with its
    // stop flag (may be null): one that waits for another thread gives up
    // when it is set. Unset: nobody to ask.
    std::function<std::optional<SmbLogin>(const SmbUrl& url, const SmbLogin& refused, const std::atomic<bool>* stop)>
        ask;
};

// The login when the command names none: the user's Kerberos ticket where
// there is one, else guest.
SmbLogin default_smb_login();

}  // namespace tavrik
