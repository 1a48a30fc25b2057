// The application object: event dispatch that shows escaping errors, start-up.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

class QSize;

namespace tavrik::ui {

class TForm1;

// Every event goes through notify(); an exception that leaves a handler ends
// that handler only: it is shown in the standard error box, captioned with
// the application's title, and the event loop goes on. Nothing else in the
// program catches these exceptions.
class Application : public QApplication {
    Q_OBJECT

public:
    // The title comes from argv[0], the program file's name.
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The caption of the error box ("tavrik" for the program file tavrik).
    const std::string& title() const noexcept { return title_; }

    // Shows the exception in flight (from a catch block) in the error box.
    void show_current_exception() const;

private:
    std::string title_;
};

// Creates the main window from its form resource into Form1 and runs its
// creation handler; an exception escaping that handler is shown in the error
// box and creation goes on. The window is returned hidden.
std::unique_ptr<TForm1> create_main_form(const Application& app);

// Gives a shown top-level window the outer size `outer` once its frame is
// known; where the platform has no frame (offscreen) the client area keeps
// that size.
void fit_outer_size(QWidget& window, const QSize& outer);

}  // namespace tavrik::ui
