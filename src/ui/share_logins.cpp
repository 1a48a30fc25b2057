#include "ui/share_logins.h"

#include <QMetaObject>
#include <QWidget>

#include "ui/share_login_dialog.h"

namespace tavrik::ui {
namespace {

std::string server_key(const SmbUrl& url) { return url.host + ":" + std::to_string(url.port); }

}  // namespace

const SmbAccess* ShareLogins::access_for(const std::string& root) {
    const std::optional<SmbUrl> url = parse_smb_url(root);
    if (!url) return nullptr;
    const auto known = by_server_.find(server_key(*url));
    access_.login = known != by_server_.end() ? known->second : default_smb_login();
    access_.ask = [this](const SmbUrl& refused_url, const SmbLogin&) -> std::optional<SmbLogin> {
        std::optional<SmbLogin> given;
        // The dialog is the window's: the walk's thread waits for it. The
        // window does not wait for the walk meanwhile: the dialog is modal.
        QMetaObject::invokeMethod(
            window_,
            [&] {
                given = ask_share_login(window_, refused_url.host);
                if (given) by_server_[server_key(refused_url)] = *given;
            },
            Qt::BlockingQueuedConnection);
        return given;
    };
    return &access_;
}

}  // namespace tavrik::ui
