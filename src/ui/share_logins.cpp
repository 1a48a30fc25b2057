#include "ui/share_logins.h"

#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ui/share_login_dialog.h"

namespace tavrik::ui {
namespace {

std::string server_key(const SmbUrl& url) { return url.host + ":" + std::to_string(url.port); }

// The dialog's answer, handed from the window's thread to the walk's.
struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    bool given = false;      // the dialog has closed
    bool abandoned = false;  // the walk stopped waiting: the dialog is not to open
    std::optional<SmbLogin> login;
};

// What the dialog shows of a refused login: its kind, user and domain; the
// password is never copied for it.
SmbLogin without_password(const SmbLogin& login) {
    SmbLogin shown;
    shown.kind = login.kind;
    shown.user = login.user;
    shown.domain = login.domain;
    return shown;
}

}  // namespace

const SmbAccess* ShareLogins::access_for(const std::string& root) {
    const std::optional<SmbUrl> url = parse_smb_url(root);
    if (!url) return nullptr;
    const auto known = by_server_.find(server_key(*url));
    access_.login = known != by_server_.end() ? known->second : default_smb_login();
    access_.ask = [this](const SmbUrl& refused_url, const SmbLogin& refused,
                         const std::atomic<bool>* stop) -> std::optional<SmbLogin> {
        // The dialog is the window's: the walk's thread waits for its
        // answer, but gives up when the walk is stopped (the window may be
        // waiting for the walk to end before the dialog could open, when it
        // closes), and then the dialog does not open at all.
        auto answer = std::make_shared<Answer>();
        QMetaObject::invokeMethod(
            window_,
            [this, answer, url = refused_url, refused = without_password(refused)] {
                {
                    const std::lock_guard lock(answer->mutex);
                    if (answer->abandoned) return;
                }
                std::optional<SmbLogin> given = ask_share_login(window_, url.host, refused);
                if (given) by_server_[server_key(url)] = *given;
                const std::lock_guard lock(answer->mutex);
                answer->login = std::move(given);
                answer->given = true;
                answer->changed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(answer->mutex);
        while (!answer->given) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                answer->abandoned = true;
                return std::nullopt;
            }
            answer->changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return std::move(answer->login);
    };
    return &access_;
}

}  // namespace tavrik::ui
