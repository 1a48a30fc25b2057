// tavrik-list: the command-line lister. The map of the code: README.md, "For developers".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "cli/lister.h"
#include "cli/stop_signals.h"

namespace {

// A standard stream closed at start is opened on /dev/null, before anything
// else opens a file: the listing file would otherwise be given its number,
// and messages meant for standard error would land in it.
void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is `fd` itself: those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // The system's texts follow the user's language (runtime/platform_text.h);
    // names and lines stay bytes whatever the locale.
    std::setlocale(LC_ALL, "");
    // A closed pipe must come back as EPIPE, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    tavrik::cli::catch_stop_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrik::cli::run_lister(args, 1, 2);
}
