/*
 * Reads the working directory and turns a failed change of it into an exception.
 */
#include "runtime/current_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "runtime/error_codes.h"
#include "runtime/io_result.h"

namespace tavrik {

std::optional<std::string> current_directory() {
    // With a null buffer getcwd allocates the result, hence the free deleter.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::nullopt;
    return std::string(cwd.get());
}

void throw_directory_error(int err) { throw_in_out_error(chdir_error_code_from_errno(err)); }

}  // namespace tavrik
