#include "smb/share_source.h"

#include <memory>

#include "smb/smb_read_ahead.h"
#include "smb/smb_url.h"

namespace tavrik {

decltype(WalkOptions::source) share_source_for(const std::string& root, const SmbAccess* access) {
    if (!is_smb_path(root)) return {};
    return [access](const std::string&, const WalkRules& rules,
                    const WalkOptions& options) -> std::unique_ptr<DirectorySource> {
        return std::make_unique<SmbReadAhead>(access, options.threads, rules);
    };
}

}  // namespace tavrik
