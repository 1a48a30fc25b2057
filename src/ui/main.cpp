// tavrik: the window. Map of src/ui:
//   application.*      the application object: error box dispatch, start-up
//   form1.ui           the form: the window's settings and its controls
//   form1.*            TForm1, its members, handler wiring, calc_attr and the
//                      path handlers
//   window_placement.* where the window opens, its outer size
//   bit_btn.*          the close button's kind
//   listing_handlers   "Preview" and "save", the window while they run
//   command_run.*      a listing command driven from the event loop
//   memo_append.*      the memo's rule for appending lines
//   tri_state_box.*    the filter boxes' click cycle
//   file_dialogs.*     "Reference" and "save" dialogs
//   edit_text.*        edit text as bytes, written only when it changes
//   byte_text.*        names as text and back, bytes that are not UTF-8 kept
//   error_box.*        the standard error box
//   directory_list_box.*, drive_combo_box.*   the navigation controls
//   app_icon.*         the program icon
//   display_check.*    the one-line message when there is no display
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ui/application.h"
#include "ui/command_run.h"
#include "ui/display_check.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
    if (const auto message = tavrik::ui::missing_display_message(tavrik::ui::display_setting(argc, argv))) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }
    // A listing file that is a closed pipe must fail with an error, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    tavrik::ui::Application app(argc, argv);
    auto form = tavrik::ui::create_main_form(app);
    form->show();
    const int code = app.exec();
    // Closing left a walk in a system call that did not return: end without it.
    if (tavrik::ui::walk_left_running()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
