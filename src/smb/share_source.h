// The source a walk reads an smb:// root from (WalkOptions::source).
#pragma once

#include <string>

#include "listing/walk.h"

namespace tavrik {

struct SmbAccess;

// For an smb:// `root` (smb_url.h), a source of the share's helpers
// (smb_read_ahead.h) that lists it as `access` (smb_access.h; null: the
// user's Kerberos ticket, else guest), with WalkOptions::threads counting
// the helpers (0: a number for networks). For any other root: none, so the
// walk reads it locally. `access` must outlive the walk.
decltype(WalkOptions::source) share_source_for(const std::string& root, const SmbAccess* access);

}  // namespace tavrik
