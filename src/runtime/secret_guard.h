// Keeping a process that holds a password out of reach of its own user's
// other processes.
#pragma once

#include <string>

namespace tavrik {

// From now on the process leaves no core dump and cannot be traced or have
// its memory read (/proc/PID/mem) by other processes of the same user:
// prctl(PR_SET_DUMPABLE, 0). Call as soon as a password is held; it stays
// so for the life of the process.
void keep_secrets_from_dumps() noexcept;

// Overwrites every byte `text` holds, up to its capacity (a short string's
// bytes live in the object itself), and empties it.
void wipe_secret(std::string& text) noexcept;

}  // namespace tavrik
