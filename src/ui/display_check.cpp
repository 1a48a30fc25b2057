#include "ui/display_check.h"

#include <algorithm>
#include <cstdlib>

namespace tavrik::ui {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The platform names of a "-platform" or QT_QPA_PLATFORM value, without
// their ":options".
std::vector<std::string_view> platform_names(std::string_view list) {
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(';'), list.size());
        std::string_view name = list.substr(0, end);
        name = name.substr(0, std::min(name.find(':'), name.size()));
        if (!name.empty()) names.push_back(name);
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return names;
}

bool can_start(std::string_view platform, const DisplaySetting& setting) {
    if (platform == "xcb") return !setting.display.empty();
    if (platform.starts_with("wayland")) return !setting.wayland_display.empty();
    return true;  // needs no display server, or one we know nothing of
}

}  // namespace

DisplaySetting display_setting(int argc, char** argv) {
    DisplaySetting setting;
    // Qt reads "-platform NAME", also spelt with two dashes.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") setting.platform_argument = argv[i + 1];
    }
    setting.qpa_platform = variable("QT_QPA_PLATFORM");
    setting.display = variable("DISPLAY");
    setting.wayland_display = variable("WAYLAND_DISPLAY");
    return setting;
}

std::optional<std::string> missing_display_message(const DisplaySetting& setting) {
    const std::string& chosen = !setting.platform_argument.empty() ? setting.platform_argument : setting.qpa_platform;
    std::vector<std::string_view> platforms = platform_names(chosen);
    if (platforms.empty()) platforms = {"xcb", "wayland"};
    for (const std::string_view platform : platforms)
        if (can_start(platform, setting)) return std::nullopt;
    return "tavrik: no display; set DISPLAY or WAYLAND_DISPLAY, or use tavrik-list";
}

}  // namespace tavrik::ui
