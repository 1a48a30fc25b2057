// Where the running program's file lies, to find what is installed beside it.
#pragma once

#include <string>

namespace tavrik {

// The folder of the running program's file, or empty when it cannot be told.
std::string program_folder();

}  // namespace tavrik
