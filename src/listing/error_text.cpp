/*
 * Both functions build a new string from a view, so the caller's text is left as it was.
 */
#include "listing/error_text.h"

namespace tavrik {

std::string error_box_text(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

std::string application_title(std::string_view program_path) {
    if (const auto slash = program_path.rfind('/'); slash != std::string_view::npos)
        program_path.remove_prefix(slash + 1);
    // The folder is already gone here, so a dot in its name cannot cut the title:
    // "/opt/a.b/Tool.x" gives "Tool", while ".x" gives an empty title.
    if (const auto dot = program_path.find('.'); dot != std::string_view::npos)
        program_path = program_path.substr(0, dot);
    std::string title(program_path);
    // Lower-casing is ASCII-only: bytes of multi-byte characters stay as they are.
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
}

}  // namespace tavrik
