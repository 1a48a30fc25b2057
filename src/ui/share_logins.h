// The window's logins to shares: who an smb:// walk lists a share as, and
// the dialog when a share refuses that, asked once per server for the
// session (the login given is kept for the server's next walks).
#pragma once

#include <map>
#include <string>

#include "smb/smb_access.h"

class QWidget;

namespace tavrik::ui {

class ShareLogins {
public:
    // The dialog opens over `window`, on its thread.
    explicit ShareLogins(QWidget* window) : window_(window) {}

    // The access for a command that walks `root` (the window's thread, no
    // command running): the login given before for its server, else the
    // default. When the share refuses it, the walk's thread waits while the
    // window's asks; a cancelled dialog leaves the refusal standing, which
    // ends the command as a root that cannot be opened.
    const SmbAccess* access_for(const std::string& root);

private:
    QWidget* window_;
    std::map<std::string, SmbLogin> by_server_;  // by "host:port"
    SmbAccess access_;
};

}  // namespace tavrik::ui
