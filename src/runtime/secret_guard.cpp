/*
 * Clears the process's dumpable flag and zeroes string buffers.
 */
#include "runtime/secret_guard.h"

#include <string.h>
#include <sys/prctl.h>

namespace tavrik {

void keep_secrets_from_dumps() noexcept { static_cast<void>(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)); }

// Unlike memset, explicit_bzero is not optimised away when the string dies next.
void wipe_secret(std::string& text) noexcept {
    ::explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace tavrik
