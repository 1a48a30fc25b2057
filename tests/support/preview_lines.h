// The lines of a whole "Preview", taken from the window's listing job the
// way the window takes them.
#pragma once

#include <string>
#include <vector>

#include "listing/walk.h"

namespace tavrik::testing {

// Runs the job to its end and expects it to finish (not stopped, not failed).
std::vector<std::string> preview_lines(const std::string& root, const WalkOptions& options);

}  // namespace tavrik::testing
