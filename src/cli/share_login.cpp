#include "cli/share_login.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/auth_file.h"
#include "cli/terminal_password.h"
#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

std::string login_name() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) return entry->pw_name;
    return {};
}

std::string prompt_for(const SmbLogin& login) {
    return "Password for [" + (login.domain.empty() ? login.user : login.domain + "\\" + login.user) + "]:";
}

// Asks once: a second refusal stands.
decltype(SmbAccess::ask) ask_once(SmbLogin as) {
    return [as = std::move(as), asked = false](const SmbUrl&, const SmbLogin&,
                                               const std::atomic<bool>*) mutable -> std::optional<SmbLogin> {
        if (asked) return std::nullopt;
        asked = true;
        std::optional<std::string> password = ask_password_on_terminal(prompt_for(as));
        if (!password) return std::nullopt;
        SmbLogin login = as;
        login.kind = SmbLogin::Kind::kUser;
        login.password = std::move(*password);
        return login;
    };
}

}  // namespace

std::optional<SmbAccess> share_access(const CliOptions& options, const SmbUrl& url, int& error) {
    SmbAccess access;
    if (options.smb_no_pass) return access;  // guest
    if (options.smb_auth_file) {
        std::optional<SmbLogin> login = read_auth_file(*options.smb_auth_file, error);
        if (!login) return std::nullopt;
        if (login->user.empty()) login->user = url.user;
        if (login->domain.empty()) login->domain = url.domain;
        access.login = std::move(*login);
        return access;
    }
    SmbUser named{url.domain, url.user};
    if (options.smb_user) {
        named = split_smb_user(*options.smb_user);
        if (named.domain.empty()) named.domain = url.domain;
    }
    if (!named.user.empty()) {
        access.login.kind = SmbLogin::Kind::kUser;
        access.login.user = named.user;
        access.login.domain = named.domain;
        if (has_kerberos_ticket()) {
            access.login.kind = SmbLogin::Kind::kKerberos;
            if (has_terminal()) access.ask = ask_once(access.login);
        } else if (std::optional<std::string> password = ask_password_on_terminal(prompt_for(access.login))) {
            access.login.password = std::move(*password);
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
