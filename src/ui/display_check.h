// Whether the window has a display to open on. Qt's platforms that draw
// through a display server end the process with a long, misleading message
// when there is none, or when the one named does not answer; the program
// says so in one line instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::ui {

// What decides the platform Qt picks: the "-platform" argument, else the
// QT_QPA_PLATFORM variable (both may name several, separated by ";"), and the
// display servers named by DISPLAY (X11, or Qt's "-display" argument) and
// WAYLAND_DISPLAY. Empty counts as unset.
struct DisplaySetting {
    std::string platform_argument;
    std::string qpa_platform;
    std::string display;
    std::string wayland_display;
};

// The setting of this process, from its arguments and environment.
DisplaySetting display_setting(int argc, char** argv);

// Whether the display server that `platform` ("xcb", "wayland...") would
// draw on, as `setting` names it, takes a connection.
using DisplayProbe = bool (*)(std::string_view platform, const DisplaySetting& setting);

// Opens a connection to that server and closes it again at once (X11
// through xcb, Wayland through libwayland-client, as Qt's platforms do).
bool display_answers(std::string_view platform, const DisplaySetting& setting);

// The one-line message when no platform that could be picked can start (with
// nothing chosen, Qt takes X11 or Wayland): each one is X11 without DISPLAY
// or Wayland without WAYLAND_DISPLAY ("no display"), or names a server that
// `probe` cannot reach ("cannot open display" and the names). Platforms that
// need no display server (offscreen, vnc, linuxfb, ...) always pass.
std::optional<std::string> missing_display_message(const DisplaySetting& setting, DisplayProbe probe = display_answers);

}  // namespace tavrik::ui
