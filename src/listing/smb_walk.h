// The walk of an smb:// root: the rules of walk.h over a share's folders,
// read by helper processes (smb_read_ahead.h). Lines, failures and stops
// are the local walk's; links are resolved by the server (a folder's file
// id is its target's), and each folder is entered once.
#pragma once

#include <string>

#include "listing/walk.h"

namespace tavrik {

class LineSink;

// Walks the share's tree below `root` (an smb:// path) into `sink`. A root
// that is no share's path is a root that cannot be listed (EINVAL).
void walk_share(const std::string& root, const WalkOptions& options, LineSink& sink);

}  // namespace tavrik
