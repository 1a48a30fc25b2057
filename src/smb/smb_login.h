// Who a share is listed as.
#pragma once

#include <string>

namespace tavrik {

struct SmbLogin {
    // kGuest: no user at all (the share's guest access, if it has one);
    // kUser: `user` with `password` (empty for none); kKerberos: the user's
    // ticket from the credential cache, then `user` and `password` if the
    // server takes no ticket.
    enum class Kind : unsigned char { kGuest, kUser, kKerberos };
    Kind kind = Kind::kGuest;
    std::string domain;
    std::string user;
    std::string password;

    SmbLogin() = default;
    SmbLogin(const SmbLogin&) = default;
    SmbLogin& operator=(const SmbLogin&) = default;
    // The password's bytes are overwritten before its memory goes back.
    ~SmbLogin();
};

// Whether the user has a Kerberos credential cache to offer: KRB5CCNAME, or
// the default cache file of the user (krb5's "FILE:/tmp/krb5cc_UID").
bool has_kerberos_ticket();

}  // namespace tavrik
