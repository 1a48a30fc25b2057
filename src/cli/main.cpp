// tavrik-list: the command-line lister. The map of the code: README.md, "For developers".
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "cli/lister.h"

int main(int argc, char** argv) {
    // The system's texts follow the user's language (runtime/platform_text.h);
    // names and lines stay bytes whatever the locale.
    std::setlocale(LC_ALL, "");
    // A closed pipe must come back as EPIPE, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrik::cli::run_lister(args, 1, 2);
}
