// `tavrik [DIR]`: the window starts as if run in DIR, as a file manager
// hands a folder over (the desktop entry's %f).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrik::ui {

// The one line that explains the command line (ends in a newline).
inline constexpr const char* kStartUsage = "usage: tavrik [Qt options] [DIR]\n";

// What --help prints: the usage line and what each part means.
inline constexpr const char* kStartHelp =
    "usage: tavrik [Qt options] [DIR]\n"
    "Opens the window that writes a recursive listing of a directory tree,\n"
    "starting in DIR (default: the current directory).\n"
    "  -h, --help  print this help\n"
    "  --version   print the version\n"
    "Qt's options (-platform NAME, -display NAME, ...) choose the display;\n"
    "tavrik-list makes the same listings without one.\n";

// A request that is answered on standard output without a window (and so
// without a display): --help or --version anywhere before "--".
enum class StartRequest { kWindow, kHelp, kVersion };
StartRequest start_request(int argc, char** argv);

// The window's own arguments, after Qt has taken its options: none, or one
// DIR, which may follow "--". Anything else (a second DIR, an option Qt did
// not take) is a usage error: returns false with `error` set to its line
// ("tavrik: ...", newline included).
bool parse_start_arguments(const std::vector<std::string>& args, std::optional<std::string>& folder,
                           std::string& error);

// Makes `folder` the current directory. When the system refuses, the current
// directory stays and the line for standard error is returned: "tavrik: ",
// the folder, ": " and the message of a refused change of directory in the
// locale's language, with the period rule and a newline. A share's folder
// (smb://) is no directory of this system: nothing changes, and the window
// shows it in "Search Path" instead (start_search_path).
std::optional<std::string> enter_start_folder(const std::string& folder);

// What "Search Path" starts with instead of the current directory: a
// share's folder given as DIR; nothing for any other.
std::optional<std::string> start_search_path(const std::optional<std::string>& folder);

}  // namespace tavrik::ui
