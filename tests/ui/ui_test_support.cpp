#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ui/form1.h"
#include "ui/memo_view.h"

namespace tavrik::ui::testing {

struct ModalHandler::State {
    QTimer timer;
    QByteArray class_name;
    Action act;
    bool done = false;
    int ticks = 0;
};

ModalHandler::ModalHandler(const char* class_name, Action act) : state_(std::make_shared<State>()) {
    state_->class_name = class_name;
    state_->act = std::move(act);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state || state->done) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->inherits(state->class_name.constData())) {
            state->done = true;
            state->timer.stop();
            state->act(*modal);
        } else if (++state->ticks > 500) {
            state->timer.stop();
            if (modal) modal->close();  // some other modal widget: end it
        }
    });
    state_->timer.start(10);
}

ModalHandler::~ModalHandler() = default;

bool ModalHandler::done() const noexcept { return state_->done; }

std::unique_ptr<ModalHandler> expect_error_box(SeenErrorBox& seen) {
    return std::make_unique<ModalHandler>("QMessageBox", [&seen](QWidget& widget) {
        auto& box = static_cast<QMessageBox&>(widget);
        seen.seen = true;
        seen.text = box.text();
        seen.title = box.windowTitle();
        seen.icon = box.icon();
        seen.buttons = static_cast<int>(box.buttons().size());
        box.button(QMessageBox::Ok)->click();
    });
}

std::unique_ptr<ModalHandler> confirm_file_dialog(const QString& path, QString* prefilled) {
    return std::make_unique<ModalHandler>("QFileDialog", [path, prefilled](QWidget& widget) {
        auto* name = widget.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        if (prefilled) *prefilled = static_cast<QFileDialog&>(widget).selectedFiles().value(0);
        // The dialog confirms the entries selected in its list before the
        // typed name, and it may still hold the pre-filled file (or, typed
        // key by key, a folder the text passed through) selected there while
        // its model loads. A user's click in the name field clears that; here
        // the selection is cleared and the whole path put in at once.
        for (auto* view : widget.findChildren<QAbstractItemView*>()) view->clearSelection();
        name->setText(path);
        // Confirm with the dialog's Save (or Open) button.
        auto* buttons = widget.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return button->click();
        QFAIL("the file dialog has no accept button");
    });
}

std::unique_ptr<ModalHandler> cancel_file_dialog() {
    return std::make_unique<ModalHandler>("QFileDialog",
                                          [](QWidget& widget) { static_cast<QFileDialog&>(widget).reject(); });
}

QString memo_text(const TForm1& form) { return form.Memo1->toPlainText(); }

bool wait_for_command_end(const TForm1& form, int timeout_ms) {
    return QTest::qWaitFor([&form] { return !form.command_running(); }, timeout_ms);
}

std::unique_ptr<TForm1> start_main_form() {
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto form = create_main_form(*app);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
}

std::unique_ptr<MemoView> show_memo() {
    auto memo = std::make_unique<MemoView>();
    memo->resize(385, 153);
    memo->show();
    memo->activateWindow();
    if (!QTest::qWaitForWindowActive(memo.get())) return nullptr;
    memo->setFocus();
    return memo;
}

}  // namespace tavrik::ui::testing
