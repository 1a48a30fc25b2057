// tavrik-smb-helper: lists a share's folders for a walk of tavrik or
// tavrik-list, which start it with the socket to them as descriptor 3
// (smb_helper.h); with --spawner, forks such helpers for the walk instead
// (smb_spawner.h). Not for running by hand.
#include <csignal>
#include <string_view>

#include "smb/smb_helper.h"
#include "smb/smb_spawner.h"

int main(int argc, char** argv) {
    // The walk reads what it needs and may close the socket at any time.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string_view(argv[1]) == "--spawner") return tavrik::serve_smb_spawner(3);
    return tavrik::serve_smb_helper(3);
}
