#include "runtime/current_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "runtime/error_codes.h"
#include "runtime/exceptions.h"

namespace tavrik {

std::optional<std::string> current_directory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::nullopt;
    return std::string(cwd.get());
}

void throw_directory_error(int err) {
    const int code = chdir_error_code_from_errno(err);
    throw EInOutError(in_out_error_message(code), code);
}

}  // namespace tavrik
