/*
 * Wipes a login's password on destruction and looks for a Kerberos credential cache.
 */
#include "smb/smb_login.h"

#include "runtime/secret_guard.h"

#include "runtime/secret_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tavrik {

SmbLogin::~SmbLogin() { wipe_secret(password); }

bool has_kerberos_ticket() {
    // A non-empty value counts unchecked: it may name a cache that is not a file.
    if (const char* cache = std::getenv("KRB5CCNAME"); cache != nullptr && *cache != '\0') return true;
    const std::string file = "/tmp/krb5cc_" + std::to_string(::getuid());
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tavrik
