#include "smb/smb_connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "runtime/attribute_word.h"
#include "smb/smb_library.h"

namespace tavrik {
namespace {

// The six bits a Windows client sees: ReadOnly, Hidden, System, Volume,
// Directory, Archive.
constexpr std::uint32_t kWordBits = 0x3F;

void copy_out(char* buffer, int size, const std::string& text) {
    if (size <= 0) return;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t length = std::min(room, text.size());
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

SmbConnection::SmbConnection(const SmbLibrary& library, SmbLogin login, std::uint16_t port)
    : library_(library), login_(std::move(login)) {
    context_ = library_.new_context();
    if (context_ == nullptr) throw std::runtime_error("cannot make an SMB client context");
    library_.set_debug(context_, 0);
    library_.set_timeout(context_, kCallTimeoutMs);
    if (port != 0) library_.set_port(context_, port);
    // Credentials the server refuses are an error, never a guest listing.
    library_.set_no_auto_anonymous_login(context_, 1);
    const bool kerberos = login_.kind == SmbLogin::Kind::kKerberos;
    library_.set_use_kerberos(context_, kerberos ? 1 : 0);
    library_.set_fallback_after_kerberos(context_, kerberos ? 1 : 0);
    library_.set_use_ccache(context_, kerberos ? 1 : 0);
    library_.set_user_data(context_, this);
    library_.set_auth_function(context_, &SmbConnection::give_login);
    if (library_.init_context(context_) == nullptr) {
        library_.free_context(context_, 0);
        context_ = nullptr;
        throw std::runtime_error("cannot start the SMB client");
    }
}

SmbConnection::~SmbConnection() {
    if (context_ != nullptr) library_.free_context(context_, 1);
}

void SmbConnection::give_login(_SMBCCTX* context, const char* /*server*/, const char* /*share*/, char* workgroup,
                               int workgroup_size, char* user, int user_size, char* password, int password_size) {
    // The context's user data is the connection, set before the context
    // could call this; the library is the one loaded once for the process.
    const auto* self = static_cast<const SmbConnection*>(smb_library()->get_user_data(context));
    const SmbLogin& login = self->login_;
    // A guest names no user: the share's guest access or nothing.
    copy_out(workgroup, workgroup_size, login.kind == SmbLogin::Kind::kGuest ? std::string() : login.domain);
    copy_out(user, user_size, login.kind == SmbLogin::Kind::kGuest ? std::string() : login.user);
    copy_out(password, password_size, login.kind == SmbLogin::Kind::kGuest ? std::string() : login.password);
}

SmbListResult SmbConnection::list(const std::string& url, bool dot_names,
                                  const std::function<void(const SmbEntry&)>& on_entry) {
    SmbListResult result;
    // The whole listing (open, the search batches, their end, close) is
    // done by the open: the reads below only walk what it fetched.
    errno = 0;
    SMBCFILE* folder = library_.get_opendir(context_)(context_, url.c_str());
    if (folder == nullptr) {
        result.open_error = errno != 0 ? errno : EIO;
        return result;
    }
    const auto readdirplus2 = library_.get_readdirplus2(context_);
    for (;;) {
        struct stat st {};
        errno = 0;
        const libsmb_file_info* info = readdirplus2(context_, folder, &st);
        if (info == nullptr) {
            result.read_error = errno;
            break;
        }
        if (info->name == nullptr) continue;
        const std::string_view name = info->name;
        if (name == "." || name == "..") {
            if (name == ".") result.id = st.st_ino;
            continue;
        }
        const bool dot_name = name.starts_with('.');
        if (dot_name && !dot_names) continue;
        std::uint32_t word = info->attrs & kWordBits;
        // As on disks: a dot-name is Hidden, whether or not the server
        // hides dot files.
        if (dot_name) word |= faHidden;
        const bool directory = (info->attrs & faDirectory) != 0;
        on_entry(SmbEntry{name, word, directory, info});
    }
    library_.get_closedir(context_)(context_, folder);
    return result;
}

bool SmbConnection::connect(const std::string& url) {
    struct stat st {};
    return library_.get_stat(context_)(context_, url.c_str(), &st) == 0;
}

SmbListResult SmbConnection::list_shares(const std::string& url, bool dot_names,
                                         const std::function<void(const SmbEntry&)>& on_entry) {
    SmbListResult result;
    errno = 0;
    SMBCFILE* host = library_.get_opendir(context_)(context_, url.c_str());
    if (host == nullptr) {
        result.open_error = errno != 0 ? errno : EIO;
        return result;
    }
    // The share list carries no attributes and no file ids (readdirplus
    // gives nothing for it): types and names alone.
    const auto readdir = library_.get_readdir(context_);
    for (;;) {
        errno = 0;
        const smbc_dirent* entry = readdir(context_, host);
        if (entry == nullptr) {
            result.read_error = errno;
            break;
        }
        if (entry->smbc_type != SMBC_FILE_SHARE) continue;
        const std::string_view name = entry->name;
        if (name.empty()) continue;
        const bool dot_name = name.starts_with('.');
        if (dot_name && !dot_names) continue;
        std::uint32_t word = faDirectory;
        if (name.ends_with('$')) word |= faHidden | faSysFile;
        if (dot_name) word |= faHidden;
        on_entry(SmbEntry{name, word, true, nullptr});
    }
    library_.get_closedir(context_)(context_, host);
    return result;
}

}  // namespace tavrik
