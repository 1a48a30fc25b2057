// tavrik: the window. The map of the code: README.md, "For developers".
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/command_run.h"
#include "ui/display_check.h"
#include "ui/edit_text.h"
#include "ui/form1.h"
#include "ui/start_folder.h"

int main(int argc, char** argv) {
    // The system's texts follow the user's language (runtime/platform_text.h).
    std::setlocale(LC_ALL, "");
    // Answered before anything looks for a display.
    const auto answer = [](const char* text) {
        return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    };
    switch (tavrik::ui::start_request(argc, argv)) {
        case tavrik::ui::StartRequest::kHelp: return answer(tavrik::ui::kStartHelp);
        case tavrik::ui::StartRequest::kVersion: return answer("tavrik " TAVRIK_VERSION "\n");
        case tavrik::ui::StartRequest::kWindow: break;
    }
    if (const auto message = tavrik::ui::missing_display_message(tavrik::ui::display_setting(argc, argv))) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }
    // A listing file that is a closed pipe must fail with an error, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    tavrik::ui::Application app(argc, argv);  // takes Qt's options out of argv
    std::optional<std::string> folder;
    std::string usage_error;
    if (!tavrik::ui::parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc), folder, usage_error)) {
        std::fprintf(stderr, "%s%s", usage_error.c_str(), tavrik::ui::kStartUsage);
        return 2;
    }
    // Before the window exists: its directory list and "Search Path" start
    // from the current directory.
    if (folder) {
        if (const auto refused = tavrik::ui::enter_start_folder(*folder)) std::fputs(refused->c_str(), stderr);
    }
    auto form = tavrik::ui::create_main_form(app);
    // A share's folder: the lists stay local, "Search Path" names the share.
    if (const auto share = tavrik::ui::start_search_path(folder)) tavrik::ui::set_edit_text(*form->Edit1, *share);
    form->show();
    const int code = app.exec();
    // Closing left a walk in a system call that did not return: end without it.
    if (tavrik::ui::walk_left_running()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
