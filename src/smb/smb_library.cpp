/*
 * Binds libsmbclient at run time through dlopen and dlsym. load() fills a table of function
 * pointers, one resolve() per name, and smb_library() keeps the result for the life of the
 * process, so callers check one pointer for null before calling through the table.
 */
#include "smb/smb_library.h"

#include <dlfcn.h>

namespace tavrik {
namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) noexcept {
    // The cast takes its type from the field passed in; only the name string ties symbol to field,
    // so the two must match.
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

const SmbLibrary* load() noexcept {
    // The soname: present with the library package alone, without -dev.
    void* handle = ::dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static SmbLibrary library{};
    SmbLibrary& l = library;
    // The chain stops at the first name not found and leaves later fields null, so a partial table
    // is not handed out.
    const bool complete =
        resolve(handle, "smbc_new_context", l.new_context) && resolve(handle, "smbc_init_context", l.init_context) &&
        resolve(handle, "smbc_free_context", l.free_context) && resolve(handle, "smbc_setDebug", l.set_debug) &&
        resolve(handle, "smbc_setTimeout", l.set_timeout) && resolve(handle, "smbc_setPort", l.set_port) &&
        resolve(handle, "smbc_setOptionUserData", l.set_user_data) &&
        resolve(handle, "smbc_getOptionUserData", l.get_user_data) &&
        resolve(handle, "smbc_setOptionNoAutoAnonymousLogin", l.set_no_auto_anonymous_login) &&
        resolve(handle, "smbc_setOptionUseKerberos", l.set_use_kerberos) &&
        resolve(handle, "smbc_setOptionFallbackAfterKerberos", l.set_fallback_after_kerberos) &&
        resolve(handle, "smbc_setOptionUseCCache", l.set_use_ccache) &&
        resolve(handle, "smbc_setFunctionAuthDataWithContext", l.set_auth_function) &&
        resolve(handle, "smbc_getFunctionOpendir", l.get_opendir) &&
        resolve(handle, "smbc_getFunctionReaddir", l.get_readdir) &&
        resolve(handle, "smbc_getFunctionReaddirPlus2", l.get_readdirplus2) &&
        resolve(handle, "smbc_getFunctionClosedir", l.get_closedir) &&
        resolve(handle, "smbc_getFunctionStat", l.get_stat);
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return &library;
}

}  // namespace

const SmbLibrary* smb_library() noexcept {
    // Initialised once even when threads race here; a null result is kept too, so a failed load is
    // not retried.
    static const SmbLibrary* const library = load();
    return library;
}

}  // namespace tavrik
