/*
 * Turns the options, the URL and an optional file login into one SmbAccess: a login to try first
 * and, in some cases, an `ask` callback that can supply another. The sources are tried in a fixed
 * order and the first that applies returns. Where a ticket or the default login goes first, the
 * password prompt is put off into the callback; a named user without a ticket is prompted before
 * the access is returned.
 */
#include "cli/share_login.h"

#include "cli/terminal_password.h"
#include "runtime/secret_guard.h"
#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

std::string prompt_for(const SmbLogin& login) {
    // User "ann" in domain "WORK" gives "Password for [WORK\ann]:", without a domain "Password for
    // [ann]:".
    return "Password for [" + (login.domain.empty() ? login.user : login.domain + "\\" + login.user) + "]:";
}

// Asks once: a second refusal stands.
decltype(SmbAccess::ask) ask_once(SmbLogin as) {
    return [as = std::move(as), asked = false](const SmbUrl&, const SmbLogin&,
                                               const std::atomic<bool>*) mutable -> std::optional<SmbLogin> {
        if (asked) return std::nullopt;
        // Set before the prompt, so a prompt that yields nothing also uses up the one try.
        asked = true;
        keep_secrets_from_dumps();  // before the password is in memory
        std::optional<std::string> password = ask_password_on_terminal(prompt_for(as));
        if (!password) return std::nullopt;
        SmbLogin login = as;
        // `as` may carry kKerberos from share_access(); the typed password needs a user login.
        login.kind = SmbLogin::Kind::kUser;
        login.password = std::move(*password);
        wipe_secret(*password);  // a short one stays in the moved-from string
        return login;
    };
}

}  // namespace

SmbAccess share_access(const CliOptions& options, const SmbUrl& url, const std::optional<SmbLogin>& file_login) {
    SmbAccess access;
    if (options.smb_no_pass) return access;  // guest
    if (file_login) {
        access.login = *file_login;
        if (access.login.user.empty()) access.login.user = url.user;
        if (access.login.domain.empty()) access.login.domain = url.domain;
        return access;
    }
    SmbUser named{url.domain, url.user};
    if (options.smb_user) {
        // -U replaces the URL's user entirely; the URL's domain only fills a gap.
        named = split_smb_user(*options.smb_user);
        if (named.domain.empty()) named.domain = url.domain;
    }
    // An empty user, even from -U, falls through to the default login below.
    if (!named.user.empty()) {
        access.login.kind = SmbLogin::Kind::kUser;
        access.login.user = named.user;
        access.login.domain = named.domain;
        if (has_kerberos_ticket()) {
            access.login.kind = SmbLogin::Kind::kKerberos;
            if (has_terminal()) access.ask = ask_once(access.login);
            return access;
        }
        keep_secrets_from_dumps();  // before the password is in memory
        // Without an answer the login keeps its user and an unset password, and no `ask` is set,
        // so no second prompt follows.
        if (std::optional<std::string> password = ask_password_on_terminal(prompt_for(access.login))) {
            access.login.password = std::move(*password);
            wipe_secret(*password);  // a short one stays in the moved-from string
        }
        return access;
    }
    access.login = default_smb_login();
    if (has_terminal()) {
        SmbLogin as;
        as.user = login_name();
        access.ask = ask_once(std::move(as));
    }
    return access;
}

}  // namespace tavrik::cli
