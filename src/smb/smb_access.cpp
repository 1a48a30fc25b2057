#include "smb/smb_access.h"

#include "smb/smb_user.h"

namespace tavrik {
namespace {

// The client library takes a login without a user name for an anonymous
// one, ticket or not; with a ticket it signs in as the ticket's principal
// whatever name is given. So a name stands in: the login name, as
// smbclient's default user.
std::string stand_in_user() {
    std::string name = cli::login_name();
    return name.empty() ? "user" : name;
}

}  // namespace

SmbLogin default_smb_login() {
    SmbLogin login;
    if (has_kerberos_ticket()) {
        login.kind = SmbLogin::Kind::kKerberos;
        login.user = stand_in_user();
    }
    return login;
}

}  // namespace tavrik
