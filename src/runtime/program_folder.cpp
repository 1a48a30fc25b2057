/*
 * Cuts the program's folder out of the target of the /proc/self/exe link.
 */
#include "runtime/program_folder.h"

#include <unistd.h>

#include <array>

namespace tavrik {

std::string program_folder() {
    std::array<char, 4096> buffer{};
    const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not report a cut target except by filling the buffer, so a full one counts as
    // unknown.
    if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) return {};
    std::string path(buffer.data(), static_cast<std::size_t>(size));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace tavrik
