// Whether the window has a display to open on. Qt's platforms that draw
// through a display server end the process with a long, misleading message
// when there is none; the program says so in one line instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::ui {

// What decides the platform Qt picks: the "-platform" argument, else the
// QT_QPA_PLATFORM variable (both may name several, separated by ";"), and the
// display servers named by DISPLAY (X11) and WAYLAND_DISPLAY. Empty counts as
// unset.
struct DisplaySetting {
    std::string platform_argument;
    std::string qpa_platform;
    std::string display;
    std::string wayland_display;
};

// The setting of this process, from its arguments and environment.
DisplaySetting display_setting(int argc, char** argv);

// The one-line message when no platform that could be picked can start: each
// one is X11 without DISPLAY or Wayland without WAYLAND_DISPLAY (with nothing
// chosen, Qt takes either). Platforms that need no display server
// (offscreen, vnc, linuxfb, ...) always pass.
std::optional<std::string> missing_display_message(const DisplaySetting& setting);

}  // namespace tavrik::ui
