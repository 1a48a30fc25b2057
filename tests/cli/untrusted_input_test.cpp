// What the lister is given cannot fool or hold it: names with terminal
// controls reach standard error quoted, the -A file is taken only as a small
// regular file, and a stop signal ends the wait at the password prompt with
// the terminal as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/auth_file.h"
#include "listing/error_text.h"
#include "listing/quoted_controls.h"
#include "runtime/error_codes.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

TEST(QuotedControls, QuotesWhatSteersATerminalAndNothingElse) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    for (const Case& c :
         {Case{"plain name", "plain name"}, Case{"e\033]0;PWN\007\033[2J", "e\\033]0;PWN\\a\\033[2J"},
          Case{std::string("nul\0x", 5), "nul\\000x"}, Case{"\t\n\r\b\f\v", "\\t\\n\\r\\b\\f\\v"},
          Case{"del\177", "del\\177"},
          // C1 controls: CSI (U+009B) and NEL (U+0085), and the first and last.
          Case{"a\302\2332J\302\205", "a\\302\\2332J\\302\\205"}, Case{"\302\200\302\237", "\\302\\200\\302\\237"},
          // Just past the C1 range, a C2 at the end, invalid UTF-8 and CJK stay.
          Case{"\302\240\303\251", "\302\240\303\251"}, Case{"end\302", "end\302"}, Case{"\x9b\xff", "\x9b\xff"},
          Case{"ﾌｧｲﾙ\\033", "ﾌｧｲﾙ\\033"}}) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quoted_controls(c.text), c.quoted);
    }
}

// tavrik-list started in a session of its own whose controlling terminal is
// `pty`, standard input and error on the terminal, standard output in
// `out_path`; as an ordinary user when `ordinary`.
pid_t start_on_terminal(const Pty& pty, const std::vector<std::string>& args, const std::string& out_path,
                        bool ordinary = false) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::setsid();
    const int tty = ::open(pty.slave_path().c_str(), O_RDWR);  // becomes the controlling terminal
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (tty < 0 || out < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0 || ::dup2(tty, 0) < 0 || ::dup2(tty, 2) < 0 ||
        ::dup2(out, 1) < 0)
        ::_exit(120);
    if (ordinary && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(122);
    std::vector<char*> argv{const_cast<char*>(TAVRIK_LIST_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TAVRIK_LIST_PATH, argv.data());
    ::_exit(121);
}

// Its exit status; one still running after `guard` (a hang, not a time
// being measured) is killed and gives -1.
int exit_status(pid_t child, std::chrono::seconds guard = std::chrono::seconds(30)) {
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Folders whose names would set the terminal's title, clear its screen or
// start a C1 control sequence cannot be read: the terminal gets their names
// quoted, the listing keeps their bytes.
TEST(UntrustedNames, MessagesOnATerminalQuoteTheControls) {
    Pty pty;
    ASSERT_TRUE(pty.ready());
    TempTree tree;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"e\033]0;PWN\007\033[2J", "e\\033]0;PWN\\a\\033[2J"},
        {"c1\302\2332J", "c1\\302\\2332J"},
        {"line\nbreak", "line\\nbreak"}};
    for (const auto& [name, quoted] : names) {
        tree.dir("data/" + name);
        tree.chmod("data/" + name, 0);
    }
    tree.chmod("", 0755);
    const std::string data = tree.path("data");
    const pid_t child = start_on_terminal(pty, {data}, tree.path("out"), true);
    ASSERT_GT(child, 0);
    EXPECT_EQ(exit_status(child), 1);
    const std::string shown = pty.read(1 << 16, 500);
    const std::string denied = error_box_text(in_out_error_message(error_code::kAccessDenied));
    for (const auto& [name, quoted] : names) {
        SCOPED_TRACE(quoted);
        EXPECT_NE(shown.find("tavrik-list: " + data + "/" + quoted + ": " + denied + "\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(name), std::string::npos);
        EXPECT_NE(read_file(tree.path("out")).find(data + "/" + name + "\n"), std::string::npos);
    }
    EXPECT_EQ(shown.find('\033'), std::string::npos) << "a raw ESC reached the terminal";
}

// -A takes only a small regular file, reached without a link at its last
// step; anything else is refused at once with why, before anything is walked
// or connected. The share is on a closed port: a file that is taken gets as
// far as the connection.
TEST(UntrustedAuthFile, OnlyASmallRegularFileIsTaken) {
    TempTree tree;
    const std::string kept = tree.file("kept", "username = bob\npassword = pw\n");
    tree.chmod("kept", 0600);
    const std::string shared = tree.file("shared", "username = bob\npassword = pw\n");
    tree.chmod("shared", 0644);
    const std::string large = tree.file("large", std::string(cli::kMaxAuthFileBytes + 1, '#'));
    const std::string link = tree.link("link", kept);
    const std::string folder = tree.dir("folder");
    const std::string fifo = tree.path("fifo");  // no writer: an open that waited would never end
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string share = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    struct Case {
        std::string file;
        std::string first_message;  // the first line on standard error, after "tavrik-list: "
    };
    for (const Case& c :
         {Case{fifo, fifo + ": not a regular file."}, Case{"/dev/zero", "/dev/zero: not a regular file."},
          Case{folder, folder + ": not a regular file."},
          Case{link, link + ": a symbolic link, which is not followed."},
          Case{large, large + ": larger than 64 KiB, too large for an authentication file."},
          Case{shared, "warning: " + shared +
                           ": other users can read this file and its password (chmod 600 keeps "
                           "it yours)"},
          Case{kept, share + ": "}}) {
        SCOPED_TRACE(c.file);
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult run =
            run_program({TAVRIK_LIST_PATH, "-A", c.file, share}, tree.root(), "", std::chrono::seconds(20));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "held by the file";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("tavrik-list: " + c.first_message)) << run.err;
        EXPECT_EQ(run.err.find("pw"), std::string::npos);
    }
}

// A stop signal at the password prompt (Ctrl-C typed, or SIGTERM or SIGHUP
// sent) ends the wait there: the status is 128 + its number, and the
// terminal has its echo back.
TEST(UntrustedWait, StopSignalAtThePasswordPromptRestoresTheTerminal) {
    struct Case {
        const char* label;
        int signal_number;
        bool typed;  // Ctrl-C at the terminal, else sent by kill
    };
    for (const Case& c :
         {Case{"Ctrl-C", SIGINT, true}, Case{"SIGTERM", SIGTERM, false}, Case{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(c.label);
        Pty pty;
        ASSERT_TRUE(pty.ready());
        termios modes{};
        ASSERT_EQ(::tcgetattr(pty.slave_fd(), &modes), 0);
        modes.c_lflag |= ECHO | ICANON | ISIG;  // a terminal as a shell leaves it
        ASSERT_EQ(::tcsetattr(pty.slave_fd(), TCSANOW, &modes), 0);
        TempTree tree;
        // The prompt comes before any connection: the port need not be open.
        const pid_t child = start_on_terminal(pty, {"-U", "someone", "smb://127.0.0.1:1/share"}, tree.path("out"));
        ASSERT_GT(child, 0);
        const std::string prompt = pty.read_until("]:", 20000);
        ASSERT_EQ(prompt, "Password for [someone]:");
        // The prompt is written after echo went off: it is off now.
        termios asking{};
        ASSERT_EQ(::tcgetattr(pty.slave_fd(), &asking), 0);
        EXPECT_EQ(asking.c_lflag & ECHO, 0u);
        if (c.typed) {
            pty.type("\003");
        } else {
            ::kill(child, c.signal_number);
        }
        // A guard against a wait that holds, not a measure of how soon it
        // ends: as long as the prompt's own guard, for a loaded sanitizer run.
        EXPECT_EQ(exit_status(child, std::chrono::seconds(20)), 128 + c.signal_number) << "the wait held";
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave_fd(), &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo left off";
        EXPECT_EQ(read_file(tree.path("out")), "");
    }
}

}  // namespace
}  // namespace tavrik::testing
