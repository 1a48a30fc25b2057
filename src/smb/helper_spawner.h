// Helpers forked from a process that has loaded libsmbclient already: the
// spawner, tavrik-smb-helper started with --spawner (smb_spawner.h).
//
// Loading the library costs each helper started by exec some 17 ms of
// processor time (a hundred libraries mapped and relocated); dozens of
// them starting at once on a far share kept a few processors busy for a
// third of a second before their logins could begin. A fork of the
// spawner starts with the library in place.
//
// Each helper still has a socket of its own, made here and handed to the
// spawner (SCM_RIGHTS), which forks a helper on it; what goes over it is
// as for a helper started by exec (smb_wire.h). The spawner's helpers end
// with it (PR_SET_PDEATHSIG): ending its process (process()) ends them
// all at once. One that cannot be started shows as a closed socket.
#pragma once

#include <memory>
#include <string>

#include "smb/helper_process.h"

namespace tavrik {

class HelperSpawner {
public:
    // Starts the spawner from `program`; throws std::system_error as
    // HelperProcess does.
    explicit HelperSpawner(const std::string& program);

    // A new helper; throws std::system_error when no socket can be made.
    std::unique_ptr<HelperProcess> spawn();

    // The spawner's own process: killing it ends every helper it started.
    std::unique_ptr<HelperProcess>& process() noexcept { return process_; }

private:
    std::unique_ptr<HelperProcess> process_;
};

}  // namespace tavrik
