#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_tree.h"

namespace tavrik::testing {

namespace {

// Runs `argv` with `keep_fd` left open and `env` added to the environment;
// the child gets SIGTERM when this process ends. Everything the child needs
// is made before the fork.
pid_t spawn(const std::vector<std::string>& argv, int keep_fd,
            const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> assignments;
    for (const auto& [name, value] : env) assignments.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& assignment : assignments) envp.push_back(assignment.data());
    for (char** var = environ; *var != nullptr; ++var) envp.push_back(*var);  // the first of a name counts
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) ::close(fd);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return void(pid = -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

XSession::XSession(int width, int height) {
    start(width, height);
    if (!missing_.empty()) {
        stop(manager_);
        stop(server_);
    }
}

XSession::~XSession() {
    stop(manager_);
    stop(server_);
}

void XSession::start(int width, int height) {
    for (const char* program : {"Xvfb", "openbox", "xprop"})
        if (find_program(program).empty()) return void(missing_ = std::string(program) + " is not installed");
    home_ = std::make_unique<TempTree>();

    // Xvfb picks a free display and writes its number to the pipe.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return void(missing_ = "no pipe for Xvfb");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = spawn(
        {"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        pipe_fds[1], {});
    ::close(pipe_fds[1]);
    std::string number;
    pollfd reader{pipe_fds[0], POLLIN, 0};
    while (::poll(&reader, 1, 10000) > 0) {
        char c;
        if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(pipe_fds[0]);
    if (number.empty()) return void(missing_ = "Xvfb did not start");
    display_ = ":" + number;

    manager_ = spawn({"openbox", "--sm-disable"}, -1, manager_environment());
    for (int i = 0; i < 200; ++i) {
        if (!loaded_theme().empty()) return;
        if (::waitpid(manager_, nullptr, WNOHANG) == manager_) {
            manager_ = -1;
            return void(missing_ = "openbox did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    missing_ = "openbox did not take the screen";
}

// The manager reads and writes its files under the temporary home.
std::vector<std::pair<std::string, std::string>> XSession::manager_environment() const {
    const std::string home = home_->root();
    return {{"DISPLAY", display_},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_DATA_HOME", home + "/.local/share"}};
}

// Openbox names its theme on the root window once it has loaded it, after it
// has taken the screen (its EWMH check window comes earlier) and just before
// it manages windows.
std::string XSession::loaded_theme() const {
    const std::string command = "DISPLAY=" + display_ + " xprop -root _OB_THEME 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    const std::string text = got ? line : "";
    const std::size_t open = text.find(" = \"");
    const std::size_t close = text.rfind('"');
    return open == std::string::npos || close <= open + 4 ? std::string() : text.substr(open + 4, close - open - 4);
}

bool XSession::switch_to_wide_frames() {
    if (!missing_.empty()) return false;
    // Only what differs from the manager's defaults: borders of 6 pixels
    // (the default themes' are 1) and a taller title bar.
    home_->file(".local/share/themes/Wide/openbox-3/themerc", "border.width: 6\npadding.height: 8\n");
    home_->file(
        ".config/openbox/rc.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme><name>Wide</name></theme></openbox_config>\n");
    const pid_t reconfigure = spawn({"openbox", "--reconfigure"}, -1, manager_environment());
    if (reconfigure < 0 || ::waitpid(reconfigure, nullptr, 0) != reconfigure) return false;
    for (int i = 0; i < 200; ++i) {
        if (loaded_theme() == "Wide") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void XSession::use_for_qt() const {
    if (missing_.empty()) {
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace tavrik::testing
