// The dialog a share that refuses guests asks with: user, domain and a
// masked password.
#pragma once

#include <optional>
#include <string>

#include "smb/smb_login.h"

class QWidget;

namespace tavrik::ui {

// Asks for a login to `server` in a modal dialog over `parent`; nothing
// when the user cancels it (Escape, Cancel, closing it). `refused` is the
// login the server refused just now: when it was a user's, the dialog says
// that the user name or password was refused (in the locale's language),
// keeps its user and domain and has the focus in the password field. The
// object names of its parts: "ShareLoginDialog", "refused" for that
// message, and "user", "domain", "password" for its fields.
std::optional<SmbLogin> ask_share_login(QWidget* parent, const std::string& server, const SmbLogin& refused);

}  // namespace tavrik::ui
