/*
 * Builds a modal login dialog on the stack, runs it and turns its fields into an SmbLogin. The
 * login refused last decides how it opens: after a user's login it shows a message and starts with
 * that user and domain, otherwise the fields are empty. The fields are children of the dialog, so
 * they must be read before the function returns. Since exec blocks, it belongs on the window's
 * thread, where ShareLogins queues it.
 */
#include "ui/share_login_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "runtime/platform_text.h"
#include "ui/byte_text.h"
#include "ui/edit_text.h"

namespace tavrik::ui {

std::optional<SmbLogin> ask_share_login(QWidget* parent, const std::string& server, const SmbLogin& refused) {
    // A guest or a ticket refused is no mistake of the user's: only a
    // password given is said to be refused.
    const bool retry = refused.kind == SmbLogin::Kind::kUser;
    // Every widget below has this dialog as its parent, so each exit from the function deletes
    // them with it.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ShareLoginDialog"));
    dialog.setWindowTitle(QStringLiteral("Tavrik"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("The share on %1 asks for a login.").arg(text_of_bytes(server)), &dialog));
    if (retry) {
        auto* said = new QLabel(QString::fromUtf8(platform_text("The user name or password was refused.")), &dialog);
        said->setObjectName(QStringLiteral("refused"));
        layout->addWidget(said);
    }
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("user"));
    auto* domain = new QLineEdit(&dialog);
    domain->setObjectName(QStringLiteral("domain"));
    auto* password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    // A row made from a text and a field ties the two together, so the "&" makes a shortcut: Alt+U
    // goes to the user field.
    form->addRow(QStringLiteral("&User:"), user);
    form->addRow(QStringLiteral("&Domain:"), domain);
    form->addRow(QStringLiteral("&Password:"), password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The password field starts empty on a retry too, so it gets the focus as the one field that
    // must be typed again.
    if (retry) {
        set_edit_text(*user, refused.user);
        set_edit_text(*domain, refused.domain);
        password->setFocus();
    } else {
        user->setFocus();
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    SmbLogin login;
    // Every accepted answer is of this kind, even with an empty user name. If the server refuses
    // it as well, the next call sees kUser and shows the message.
    login.kind = SmbLogin::Kind::kUser;
    login.user = edit_text(*user);
    login.domain = edit_text(*domain);
    login.password = edit_text(*password);
    // The field's own copy goes before the dialog does.
    password->clear();
    return login;
}

}  // namespace tavrik::ui
