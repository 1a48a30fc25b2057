// A real X display with a window manager, for the window tests that are
// about the frame: Xvfb on a display number it picks itself, openbox on it,
// both with a temporary home, both ended when the session object goes (and
// by the kernel, should the test process die first).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrik::testing {

class TempTree;

class XSession {
public:
    // Starts Xvfb with one screen of `width` x `height` pixels, then the
    // window manager, and waits until the manager has taken the screen.
    XSession(int width, int height);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Why the session could not be started ("" when it runs).
    const std::string& missing() const noexcept { return missing_; }
    // The display name, ":N".
    const std::string& display() const noexcept { return display_; }

    // Points the Qt application made next at this session's display, or,
    // when the session could not start, at the offscreen platform, where
    // the test reports why it skips.
    void use_for_qt() const;

    // Switches the manager to a theme of our own whose frame is wider than
    // its default one's, as a user switches themes; true once it has loaded.
    bool switch_to_wide_frames();

private:
    void start(int width, int height);
    // The theme the manager has loaded ("" before it has).
    std::string loaded_theme() const;
    std::vector<std::pair<std::string, std::string>> manager_environment() const;

    std::unique_ptr<TempTree> home_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    std::string missing_;
};

}  // namespace tavrik::testing
