// A user as -U names it: "USER", "DOMAIN\USER" or "DOMAIN/USER".
#pragma once

#include <string>

namespace tavrik::cli {

struct SmbUser {
    std::string domain;
    std::string user;
};

SmbUser split_smb_user(const std::string& text);

// Whether -U's value carries a password ("USER%PASSWORD", smbclient's
// form): refused, as anything on a command line is readable by every user
// of the machine.
bool carries_password(const std::string& text);

// The user's login name, as smbclient takes its default user: $USER, else
// the password database's name for the real uid; empty when neither says.
std::string login_name();

}  // namespace tavrik::cli
