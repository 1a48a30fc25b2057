#include "runtime/secret_guard.h"

#include <sys/prctl.h>

namespace tavrik {

void keep_secrets_from_dumps() noexcept { static_cast<void>(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)); }

}  // namespace tavrik
