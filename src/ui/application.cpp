#include "ui/application.h"

#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>

#include <exception>

#include "listing/error_text.h"
#include "runtime/exceptions.h"
#include "ui/app_icon.h"
#include "ui/error_box.h"
#include "ui/form1.h"

namespace tavrik::ui {

namespace {

// The window's font family exists on Windows only; these stand in for it,
// Japanese ones first so that the captions of the close button and the
// heading render.
void register_font_substitutes() {
    QStringList substitutes = {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                               QStringLiteral("Noto Sans CJK JP")};
    substitutes << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont::insertSubstitutions(QString::fromUtf8(kFormFontFamily), substitutes);
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), title_(application_title(argc > 0 ? argv[0] : "")) {
    register_font_substitutes();
    setWindowIcon(application_icon());  // every window of the program shows it
    setDesktopFileName(QStringLiteral("tavrik"));
    if (qt_translator_.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qt_translator_);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        show_current_exception();
    }
    return false;
}

void Application::show_current_exception() const {
    try {
        throw;
    } catch (const tavrik::Exception& error) {
        show_error_box(error.message(), title_, Form1);
    } catch (const std::exception& error) {
        show_error_box(error.what(), title_, Form1);
    }
}

void dispatch_handler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        const auto* app = qobject_cast<const Application*>(QCoreApplication::instance());
        if (!app) throw;
        app->show_current_exception();
    }
}

std::unique_ptr<TForm1> create_main_form(const Application& app) {
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    QObject::connect(form.get(), &QObject::destroyed, [] { Form1 = nullptr; });
    try {
        form->FormCreate(form.get());
    } catch (...) {
        app.show_current_exception();
    }
    return form;
}

}  // namespace tavrik::ui
