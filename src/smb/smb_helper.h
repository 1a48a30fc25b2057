// The helper process that lists a share's folders for a walk
// (tavrik-smb-helper): its own connection, one folder at a time, answering
// the requests that come over `fd` (smb_wire.h) until the socket closes.
#pragma once

namespace tavrik {

// Serves the requests on `fd`; returns the process's exit status.
int serve_smb_helper(int fd);

}  // namespace tavrik
