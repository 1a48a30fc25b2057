// The dialog a share that refuses guests asks with: user, domain and a
// masked password.
#pragma once

#include <optional>
#include <string>

#include "smb/smb_login.h"

class QWidget;

namespace tavrik::ui {

// Asks for a login to `server` in a modal dialog over `parent`; nothing
// when the user cancels it (Escape, Cancel, closing it). The object names
// of its parts: "ShareLoginDialog", and "user", "domain", "password" for
// its fields.
std::optional<SmbLogin> ask_share_login(QWidget* parent, const std::string& server);

}  // namespace tavrik::ui
