// Shared pieces of the window tests: the test main and modal-window handling.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "support/test_locale.h"
#include "ui/application.h"

namespace tavrik::ui {
class MemoView;
}  // namespace tavrik::ui

namespace tavrik::ui::testing {

// Waits (inside whatever nested loop is running) for a modal widget of type
// T to become active, then calls `act` on it once. `done()` says whether it
// ran; a handler that never finds its widget gives up after a few seconds so
// that a broken test fails instead of hanging.
class ModalHandler {
public:
    using Action = std::function<void(QWidget&)>;
    ModalHandler(const char* class_name, Action act);
    ~ModalHandler();
    bool done() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// What an error box showed; filled by expect_error_box(), which also closes it.
struct SeenErrorBox {
    bool seen = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};
std::unique_ptr<ModalHandler> expect_error_box(SeenErrorBox& seen);

// Types `path` into the active file dialog's name field and confirms it;
// `prefilled` receives the full path the dialog was opened with.
std::unique_ptr<ModalHandler> confirm_file_dialog(const QString& path, QString* prefilled = nullptr);
std::unique_ptr<ModalHandler> cancel_file_dialog();

// The memo's whole text with "\n" line breaks.
QString memo_text(const class TForm1& form);

// Runs the event loop until the window's listing command (if any) has
// ended, its last effects done; false when it still runs after the timeout.
bool wait_for_command_end(const class TForm1& form, int timeout_ms = 60000);

// Starts the main window as the program does (create_main_form through the
// program's application object) and shows it; nullptr when it did not get
// exposed, which the caller fails on: `form = start_main_form(); QVERIFY(form);`
std::unique_ptr<TForm1> start_main_form();

// A memo alone at the form's size of it (385 x 153), shown, active and
// focused; nullptr when it did not become active: `memo = show_memo();
// QVERIFY(memo);`
std::unique_ptr<MemoView> show_memo();

}  // namespace tavrik::ui::testing

// The application object is the program's own (its notify() shows the error
// box), made with the program file name "tavrik" so that the error box's
// caption is the one the real program shows, under the tests' locale.
#define TAVRIK_UI_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                           \
        if (const std::string missing = tavrik::testing::use_test_locale(); !missing.empty()) { \
            std::fprintf(stderr, "%s\n", missing.c_str());                                      \
            return 1;                                                                           \
        }                                                                                       \
        static char program[] = "/usr/bin/tavrik";                                              \
        static char* app_argv[] = {program, nullptr};                                           \
        static int app_argc = 1;                                                                \
        tavrik::ui::Application app(app_argc, app_argv);                                        \
        TestClass test;                                                                         \
        return QTest::qExec(&test, argc, argv);                                                 \
    }
