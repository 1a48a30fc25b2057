// tavrik-smb-helper --spawner: forks helpers for a walk (helper_spawner.h)
// with libsmbclient loaded once, here, before the first.
#pragma once

namespace tavrik {

// Reads requests on `fd`, each one byte with a socket passed along
// (SCM_RIGHTS), and forks a helper serving that socket (serve_smb_helper)
// for each, until `fd` closes; returns the process's exit status. Each
// helper ends when this process does.
int serve_smb_spawner(int fd);

}  // namespace tavrik
