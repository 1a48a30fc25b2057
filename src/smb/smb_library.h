// libsmbclient, loaded when a share is first listed: the programs run
// without it, and only the helper that lists shares ever loads it.
#pragma once

#include <libsmbclient.h>

namespace tavrik {

// The functions we call, resolved from libsmbclient.so.0.
struct SmbLibrary {
    decltype(&::smbc_new_context) new_context;
    decltype(&::smbc_init_context) init_context;
    decltype(&::smbc_free_context) free_context;
    decltype(&::smbc_setDebug) set_debug;
    decltype(&::smbc_setTimeout) set_timeout;
    decltype(&::smbc_setPort) set_port;
    decltype(&::smbc_setOptionUserData) set_user_data;
    decltype(&::smbc_getOptionUserData) get_user_data;
    decltype(&::smbc_setOptionNoAutoAnonymousLogin) set_no_auto_anonymous_login;
    decltype(&::smbc_setOptionUseKerberos) set_use_kerberos;
    decltype(&::smbc_setOptionFallbackAfterKerberos) set_fallback_after_kerberos;
    decltype(&::smbc_setOptionUseCCache) set_use_ccache;
    decltype(&::smbc_setFunctionAuthDataWithContext) set_auth_function;
    decltype(&::smbc_getFunctionOpendir) get_opendir;
    decltype(&::smbc_getFunctionReaddir) get_readdir;  // a host's shares
    decltype(&::smbc_getFunctionReaddirPlus2) get_readdirplus2;
    decltype(&::smbc_getFunctionClosedir) get_closedir;
    decltype(&::smbc_getFunctionStat) get_stat;  // to log in before a listing
};

// The library, loaded on the first call (never unloaded); nothing when it
// is not installed or lacks one of the functions.
const SmbLibrary* smb_library() noexcept;

}  // namespace tavrik
