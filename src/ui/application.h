// The application object: event dispatch that shows escaping errors, start-up.
#pragma once

#include <QApplication>
#include <QTranslator>

#include <functional>
#include <memory>
#include <string>

namespace tavrik::ui {

class TForm1;

// Every event goes through notify(); an exception that leaves a handler ends
// that handler only: it is shown in the standard error box, captioned with
// the application's title, and the event loop goes on. The form's bound
// handlers reach the same box through dispatch_handler(); no handler of the
// program catches these exceptions itself.
class Application : public QApplication {
    Q_OBJECT

public:
    // The title comes from argv[0], the program file's name. Qt's own
    // dialogs (file dialogs, the error box's button) take Qt's translations
    // for the locale where the system has them.
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The caption of the error box ("tavrik" for the program file tavrik).
    const std::string& title() const noexcept { return title_; }

    // Shows the exception in flight (from a catch block) in the error box.
    void show_current_exception() const;

private:
    std::string title_;
    QTranslator qt_translator_;
};

// Runs an event handler of the form the way the event dispatch does: an
// exception leaving it goes to the program's application object, which shows
// it in the error box, and no further. Handlers bound to widget signals run
// through this so that the exception does not unwind through the toolkit's
// input handling, which is not built to be unwound (it leaks and can leave a
// button half-pressed). Without the program's application object the
// exception propagates.
void dispatch_handler(const std::function<void()>& handler);

// The font family the form stores (form1.ui). It exists on Windows only; the
// application registers substitutes for it.
inline constexpr const char* kFormFontFamily = "ＭＳ Ｐゴシック";

// Creates the main window from its form into Form1 and runs its creation
// handler, FormCreate; an exception escaping that handler is shown in the error
// box and creation goes on. The window is returned hidden.
std::unique_ptr<TForm1> create_main_form(const Application& app);

}  // namespace tavrik::ui
