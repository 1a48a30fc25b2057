#include "smb/share_source.h"

#include <memory>

#include "listing/entry_line.h"
#include "smb/smb_read_ahead.h"
#include "smb/smb_url.h"

namespace tavrik {

decltype(WalkOptions::source) share_source_for(const std::string& root, const SmbAccess* access) {
    if (!is_smb_path(root)) return {};
    return [access](const std::string&, const WalkRules& rules,
                    const WalkOptions& options) -> std::unique_ptr<DirectorySource> {
        // The server's sizes and times come with its listing: asked for by
        // the lister's fields, they ride beside the records.
        const bool details = options.line_maker != nullptr && options.line_maker->needs().any_details();
        return std::make_unique<SmbReadAhead>(access, options.threads, rules, details);
    };
}

}  // namespace tavrik
