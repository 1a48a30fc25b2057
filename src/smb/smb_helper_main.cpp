// tavrik-smb-helper: lists a share's folders for a walk of tavrik or
// tavrik-list, which start it with the socket to them as descriptor 3
// (smb_helper.h). Not for running by hand.
#include <csignal>

#include "smb/smb_helper.h"

int main() {
    // The walk reads what it needs and may close the socket at any time.
    std::signal(SIGPIPE, SIG_IGN);
    return tavrik::serve_smb_helper(3);
}
