#include "smb/smb_access.h"

namespace tavrik {

SmbLogin default_smb_login() {
    SmbLogin login;
    if (has_kerberos_ticket()) login.kind = SmbLogin::Kind::kKerberos;
    return login;
}

}  // namespace tavrik
