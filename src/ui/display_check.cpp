#include "ui/display_check.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdarg>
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

// The display server a platform draws on, as the setting names it (empty:
// none named); nothing for a platform that needs no server, or one we know
// nothing of.
std::optional<std::string> server_of(std::string_view platform, const DisplaySetting& setting) {
    if (platform == "xcb") return setting.display;
    if (platform.starts_with("wayland")) return setting.wayland_display;
    return std::nullopt;
}

}  // namespace

DisplaySetting display_setting(int argc, char** argv) {
    DisplaySetting setting;
    setting.display = variable("DISPLAY");
    // Qt reads "-platform NAME" and "-display NAME", also spelt with two dashes.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") setting.platform_argument = argv[i + 1];
        if (arg == "-display" || arg == "--display") setting.display = argv[i + 1];
    }
    setting.qpa_platform = variable("QT_QPA_PLATFORM");
    setting.wayland_display = variable("WAYLAND_DISPLAY");
    return setting;
}

bool display_answers(std::string_view platform, const DisplaySetting& setting) {
    if (platform == "xcb") {
        // A failed connection is an object too, freed the same way.
        xcb_connection_t* connection = xcb_connect(setting.display.c_str(), nullptr);
        const bool open = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return open;
    }
    // libwayland-client would say why on standard error; the one line is ours.
    wl_log_set_handler_client([](const char*, va_list) {});
    // A socket handed over by the compositor is Qt's to take: a connection
    // made on it here would use it up.
    if (!variable("WAYLAND_SOCKET").empty()) return true;
    wl_display* connection = wl_display_connect(setting.wayland_display.c_str());
    if (connection == nullptr) return false;
    wl_display_disconnect(connection);
    return true;
}

std::optional<std::string> missing_display_message(const DisplaySetting& setting, DisplayProbe probe) {
    const std::string& chosen = !setting.platform_argument.empty() ? setting.platform_argument : setting.qpa_platform;
    std::vector<std::string_view> platforms = platform_names(chosen);
    if (platforms.empty()) platforms = {"xcb", "wayland"};
    std::string unreachable;  // the servers named that did not answer
    for (const std::string_view platform : platforms) {
        const std::optional<std::string> server = server_of(platform, setting);
        if (!server) return std::nullopt;
        if (server->empty()) continue;
        if (probe(platform, setting)) return std::nullopt;
        if (unreachable.find(*server) == std::string::npos) unreachable += (unreachable.empty() ? "" : ", ") + *server;
    }
    if (!unreachable.empty()) return "tavrik: cannot open display " + unreachable;
    return "tavrik: no display; set DISPLAY or WAYLAND_DISPLAY, or use tavrik-list";
}

}  // namespace tavrik::ui
