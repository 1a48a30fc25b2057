// smb:// roots walked over a real smbd (support/samba_server.h): what the
// walk and tavrik-list list against what smbclient shows, the helpers
// against one connection, dot-names, refused logins, a closed port, a
// server that dies in the middle, and a password typed at the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "listing/error_text.h"
#include "real/listing_checks.h"
#include "real/samba_client_view.h"
#include "runtime/attribute_word.h"
#include "runtime/error_codes.h"
#include "runtime/platform_text.h"
#include "support/dos_values.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/real_parts.h"
#include "support/samba_server.h"
#include "support/temp_tree.h"

extern char** environ;

namespace tavrik::testing {
namespace {

ProgramResult run_lister(const std::vector<std::string>& args, const std::string& scratch_dir) {
    std::vector<std::string> argv{TAVRIK_LIST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // A guard against a hang, not a bound on the time.
    return run_program(argv, scratch_dir, "", std::chrono::seconds(60));
}

std::string failure_line(const std::string& path, int code) {
    return "tavrik-list: " + path + ": " + error_box_text(in_out_error_message(code)) + "\n";
}

// tavrik-list started with its standard output on a pipe the test reads
// at its own pace, standard error in a file, and a mark in its environment
// that its helpers inherit, so that any left behind can be found.
class StreamedLister {
public:
    // `uid`: the user it runs as (-1: as the test).
    StreamedLister(const std::vector<std::string>& args, const std::string& scratch_dir, const std::string& mark,
                   int uid = -1)
        : err_path_(scratch_dir + "/streamed.err") {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv_text{TAVRIK_LIST_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text{mark};
        for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe_fds[1], 1);
            ::dup2(err_fd, 2);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
            ::setsid();  // no terminal to ask a password on
            if (uid >= 0 && (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0))
                ::_exit(122);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        ::close(err_fd);
        out_fd_ = pipe_fds[0];
    }
    ~StreamedLister() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) ::close(out_fd_);
    }
    StreamedLister(const StreamedLister&) = delete;
    StreamedLister& operator=(const StreamedLister&) = delete;

    bool started() const { return pid_ > 0 && out_fd_ >= 0; }
    pid_t pid() const { return pid_; }

    // Reads until `lines` whole lines have come, or to the end (lines = 0).
    std::string read_lines(std::size_t lines) {
        std::string got;
        std::size_t count = 0;
        char c = 0;
        while ((lines == 0 || count < lines) && ::read(out_fd_, &c, 1) == 1) {
            got.push_back(c);
            if (c == '\n') ++count;
        }
        return got;
    }

    // Its exit status (128 + signal), once it ended.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string err() const { return read_file(err_path_); }
    void signal(int number) const { ::kill(pid_, number); }
    void close_output() {
        ::close(out_fd_);
        out_fd_ = -1;
    }

private:
    std::string err_path_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool reaped_ = false;
};

// The processes whose environment holds `mark`.
std::vector<int> processes_marked(const std::string& mark) {
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
        if (text.find(mark) != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

class SmbWalk : public ::testing::Test {
protected:
    void SetUp() override {
        const SambaServer::Start start = server_.start(scratch_.root());
        if (!start.missing.empty()) TAVRIK_REAL_PART_MISSING(start.missing);
        ASSERT_EQ(start.failure, "");
    }

    // A tree made on the server's disk: `folders` folders (every fifth one
    // a level deeper), each with `files` files of long names.
    void make_tree(int folders, int files) {
        std::string parent = server_.folder() + "/tree";
        ::mkdir(parent.c_str(), 0755);
        std::string folder;
        for (int d = 0; d < folders; ++d) {
            if (d % 5 == 0) folder = parent + "/level-" + std::to_string(d);
            else folder += "/sub-" + std::to_string(d);
            ::mkdir(folder.c_str(), 0755);
            for (int f = 0; f < files; ++f)
                std::ofstream(folder + "/a-file-with-a-rather-long-name-number-" + std::to_string(f) + ".txt");
        }
    }

    // The user's own (0600), as a file with a password should be.
    std::string auth_file(const std::string& name, const std::string& password) {
        const std::string path = scratch_.file(
            "client/" + name, std::string("username = ") + SambaServer::kUser + "\npassword = " + password + "\n");
        scratch_.chmod("client/" + name, 0600);
        return path;
    }

    TempTree scratch_;
    SambaServer server_;  // declared last: stopped before the folders go
};

// The filter table of the share test, again over smb://: the words are the
// server's, so what passes each setting is what smbclient shows.
TEST_F(SmbWalk, ListsWhatTheClientSeesUnderEveryMaskSetting) {
    ASSERT_NO_FATAL_FAILURE(fill_like_windows(server_, scratch_.root()));
    const ProgramResult listing = server_.client("recurse ON; ls");
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::vector<EntryWord> client_view = parse_client_listing(listing.out);
    ASSERT_EQ(client_view.size(), kClientView.size());
    const std::string root = server_.url();
    expect_every_mask_setting(root, client_view);
    expect_lister_lists(root, client_view, kStartupFilterStates, scratch_.root());
    expect_lister_lists(root, client_view, *parse_filter_states("??+???"), scratch_.root());
    expect_lister_lists(root, client_view, *parse_filter_states("?+????"), scratch_.root());
}

// Helpers read ahead in any order; the lines come in one connection's.
TEST_F(SmbWalk, HelpersGiveTheBytesOfOneConnection) {
    make_tree(60, 8);
    const std::string root = server_.url();
    const ProgramResult one = run_lister({"-a", "??????", "-j", "1", root}, scratch_.root());
    const ProgramResult many = run_lister({"-a", "??????", "-j", "8", root}, scratch_.root());
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, "");
    // One trailing "/" is cut, as from any root.
    EXPECT_EQ(run_lister({"-a", "??????", root + "/"}, scratch_.root()).out, one.out);
    // The same entries as the folder on the server's disk.
    const ProgramResult local = run_lister({"-a", "??????", server_.folder()}, scratch_.root());
    std::vector<std::string> expected = split_lines(local.out);
    for (std::string& line : expected) line.replace(0, server_.folder().size(), root);
    std::vector<std::string> got = split_lines(one.out);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), 60u * 9u + 1u);
}

// Sorted, with the fields a share's listing gives (the server's sizes and
// times among them, for files: a folder's size is the server's 0): the
// same bytes as the folder on the server's disk, for one helper and for
// many.
TEST_F(SmbWalk, SortedFieldsAreThoseOfTheFolderOnDisk) {
    make_tree(40, 6);
    std::ofstream(server_.folder() + "/tree/sized.bin") << std::string(123457, 'x');
    struct Case {
        std::vector<std::string> args;
        std::size_t lines;
    };
    const Case cases[] = {
        {{"-a", "??????", "--fields", "depth,rel,ext", "-f", "%2:d %3:s [%4:s]"}, 40u * 7u + 2u},
        {{"-a", "????-?", "--fields", "size,mtime,atime,type", "-f", "%s/%s %2:d %3:s %4:s %5:s"}, 40u * 6u + 1u},
    };
    for (const Case& c : cases) {
        const auto with_root = [&](std::vector<std::string> more, const std::string& root) {
            more.insert(more.begin(), c.args.begin(), c.args.end());
            more.insert(more.begin(), "--sort=name");
            more.push_back(root);
            return run_lister(more, scratch_.root());
        };
        const ProgramResult local = with_root({}, server_.folder());
        const ProgramResult one = with_root({"-j", "1"}, server_.url());
        const ProgramResult many = with_root({"-j", "8"}, server_.url());
        ASSERT_EQ(local.status, 0) << local.err;
        ASSERT_EQ(one.status, 0) << one.err;
        std::string expected = local.out;
        for (std::size_t at = 0; (at = expected.find(server_.folder(), at)) != std::string::npos;)
            expected.replace(at, server_.folder().size(), server_.url());
        EXPECT_EQ(one.out, expected);
        EXPECT_EQ(many.out, expected);
        EXPECT_EQ(split_lines(local.out).size(), c.lines);
    }
}

// --dot-names over a share: a dot-folder and what is below it are listed
// and walked, each dot-name Hidden though this server does not hide dot
// files, "." and ".." never; without it they are passed over. The same
// lines as the folder on the server's disk, in both cases.
TEST_F(SmbWalk, DotNamesAreListedHiddenOnlyWhenAsked) {
    scratch_.file("share/plain.txt");
    scratch_.file("share/.top.txt");
    scratch_.file("share/.dots/inner.txt");
    scratch_.file("share/.dots/.deeper/last.txt");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> names;  // below the root, sorted
    };
    for (const Case& c :
         {Case{"default", {"-a", "??????"}, {"/plain.txt"}},
          Case{"dot names",
               {"--dot-names", "-a", "??????"},
               {"/.dots", "/.dots/.deeper", "/.dots/.deeper/last.txt", "/.dots/inner.txt", "/.top.txt", "/plain.txt"}},
          Case{"hidden alone", {"--dot-names", "-a", "?+????"}, {"/.dots", "/.dots/.deeper", "/.top.txt"}}}) {
        for (const std::string& root : {server_.url(), server_.folder()}) {
            SCOPED_TRACE(std::string(c.label) + ", " + root);
            std::vector<std::string> args = c.args;
            args.push_back(root);
            const ProgramResult run = run_lister(args, scratch_.root());
            EXPECT_EQ(run.status, 0) << run.err;
            std::vector<std::string> names = split_lines(run.out);
            for (std::string& line : names) {
                if (line.starts_with(root)) line.erase(0, root.size());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.names);
        }
    }
}

// A login the server refuses is an error, never a guest's listing.
TEST_F(SmbWalk, RefusedLoginIsAccessDeniedWithoutALine) {
    const std::string wrong = auth_file("wrong", "not-the-password");
    const std::string right = auth_file("right", SambaServer::kPassword);
    struct Case {
        const char* label;
        std::vector<std::string> login;
        std::string share;
    };
    for (const Case& c :
         {Case{"wrong password, guest share", {"-A", wrong}, "share"}, Case{"wrong password", {"-A", wrong}, "private"},
          Case{"guest, no guests", {"-N"}, "private"}, Case{"nothing named, no terminal", {}, "private"}}) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.login;
        args.push_back(server_.url(c.share));
        const ProgramResult run = run_lister(args, scratch_.root());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, failure_line(server_.url(c.share), error_code::kAccessDenied));
    }
    scratch_.file("share/seen.txt");
    const ProgramResult allowed = run_lister({"-a", "??????", "-A", right, server_.url("private")}, scratch_.root());
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.out, server_.url("private") + "/seen.txt\n");
}

// The password asked on the terminal, with echo off whatever the terminal
// had: the listing follows, and the password never shows.
TEST_F(SmbWalk, UserOptionAsksThePasswordOnTheTerminal) {
    scratch_.file("share/seen.txt");
    Pty pty;
    ASSERT_TRUE(pty.ready());
    termios modes{};
    ASSERT_EQ(::tcgetattr(pty.slave_fd(), &modes), 0);
    modes.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(::tcsetattr(pty.slave_fd(), TCSANOW, &modes), 0);
    const std::string out_path = scratch_.path("client/prompted.out");
    const std::string url = server_.url("private");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(pty.slave_path().c_str(), O_RDWR);  // becomes the controlling terminal
        ::ioctl(tty, TIOCSCTTY, 0);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(TAVRIK_LIST_PATH, TAVRIK_LIST_PATH, "-a", "??????", "-U", SambaServer::kUser, url.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string prompt = pty.read_until("]:", 20000);
    EXPECT_EQ(prompt, std::string("Password for [") + SambaServer::kUser + "]:");
    pty.type(std::string(SambaServer::kPassword) + "\n");
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out_path);
    EXPECT_EQ(read_file(out_path), url + "/seen.txt\n");
    EXPECT_EQ(pty.read(4096, 200).find(SambaServer::kPassword), std::string::npos);
}

// A stored record can set Directory on a regular file: it is listed as a
// folder (the server's word) and named as one that cannot be read.
TEST_F(SmbWalk, RegularFileTheServerCallsAFolderIsNamed) {
    scratch_.file("share/real/inner.txt");
    scratch_.file("share/fake", "bytes");
    ASSERT_TRUE(scratch_.set_dos_attrib("share/fake", samba_record(5, 0x11, faDirectory | faArchive)));
    const std::string root = server_.url();
    const ProgramResult run = run_lister({"-a", "??????", root}, scratch_.root());
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = split_lines(run.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{root + "/fake", root + "/real", root + "/real/inner.txt"}));
    EXPECT_EQ(run.err, failure_line(root + "/fake", error_code::kPathNotFound));
}

// A server that dies in the middle: what was listed stays, the folders
// after it are named, the status tells, and no helper stays behind.
TEST_F(SmbWalk, ServerKilledInTheMiddleKeepsTheLinesSoFar) {
    make_tree(300, 20);
    const std::string root = server_.url();
    const ProgramResult full = run_lister({"-a", "??????", "-j", "1", root}, scratch_.root());
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string mark = "TAVRIK_TEST_MARK=" + std::to_string(::getpid()) + "-smb-killed";
    StreamedLister lister({"-a", "??????", "-j", "2", root}, scratch_.root(), mark);
    ASSERT_TRUE(lister.started());
    // The lister blocks on the pipe meanwhile: its helpers are at most a
    // few folders ahead.
    const std::string before = lister.read_lines(500);
    server_.kill();
    const std::string after = lister.read_lines(0);
    EXPECT_EQ(lister.wait(), 1);
    EXPECT_TRUE(full.out.starts_with(before)) << "the lines before are not the listing's start";
    // After it, the folders read before it still give their lines, in the
    // walk's order; those it kept from being read give none.
    const std::vector<std::string> all = split_lines(full.out);
    const std::vector<std::string> kept = split_lines(before + after);
    EXPECT_LT(kept.size(), all.size());
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < all.size(); ++i) place[all[i]] = i;
    std::size_t last = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto at = place.find(kept[i]);
        ASSERT_NE(at, place.end()) << kept[i];
        if (i > 0) {
            EXPECT_GT(at->second, last) << kept[i] << " out of the walk's order";
        }
        last = at->second;
    }
    const std::vector<std::string> errors = split_lines(lister.err());
    ASSERT_FALSE(errors.empty());
    const std::string went_away = ": " + error_box_text(in_out_error_message(error_code::kNetNameDeleted)) + "\n";
    for (const std::string& line : errors) {
        EXPECT_TRUE(line.starts_with("tavrik-list: " + root + "/")) << line;
        EXPECT_TRUE((line + "\n").ends_with(went_away)) << line;
    }
    EXPECT_EQ(processes_marked(mark), std::vector<int>{});
}

// A share's failures, each in words: the share, or a folder in it, that
// is not there (login refused: RefusedLoginIsAccessDeniedWithoutALine;
// nothing listening: SmbClosedPort).
TEST_F(SmbWalk, FailuresOfTheShareAreToldInWords) {
    ::mkdir((server_.folder() + "/real").c_str(), 0755);
    struct Case {
        std::string root;
        int code;
    };
    const Case cases[] = {
        {server_.url("nosuch"), error_code::kBadNetName},
        {server_.url("nosuch") + "/folder", error_code::kBadNetName},
        {server_.url() + "/nofolder", error_code::kFileNotFound},
        {server_.url() + "/real/nofolder", error_code::kFileNotFound},
    };
    for (const Case& c : cases) {
        const ProgramResult run = run_lister({c.root}, scratch_.root());
        EXPECT_EQ(run.status, 1) << c.root;
        EXPECT_EQ(run.out, "") << c.root;
        EXPECT_EQ(run.err, failure_line(c.root, c.code));
    }
}

// A server that stops answering in the middle: each folder that waited
// for it is named as not answering, and the lister ends after the one
// 15 s wait, not one per folder, helper and retry (the run's guard is
// twice that wait).
TEST_F(SmbWalk, ServerThatStopsAnsweringIsToldWithinOneWait) {
    make_tree(300, 20);
    const std::string root = server_.url();
    const std::string mark = "TAVRIK_TEST_MARK=" + std::to_string(::getpid()) + "-smb-paused";
    StreamedLister lister({"-a", "??????", "-j", "4", root}, scratch_.root(), mark);
    ASSERT_TRUE(lister.started());
    const std::string before = lister.read_lines(500);
    server_.pause();
    const auto paused_at = std::chrono::steady_clock::now();
    static_cast<void>(lister.read_lines(0));
    const int status = lister.wait();
    const auto waited = std::chrono::steady_clock::now() - paused_at;
    server_.kill();
    EXPECT_EQ(status, 1);
    EXPECT_LT(waited, std::chrono::seconds(30));
    const std::vector<std::string> errors = split_lines(lister.err());
    ASSERT_FALSE(errors.empty());
    for (const std::string& line : errors)
        EXPECT_TRUE(line.ends_with(": " + error_box_text(in_out_error_message(error_code::kSemTimeout)))) << line;
}

// A server name that does not resolve, inside a network namespace of the
// run's own (only its loopback, up: libsmbclient ends a process that has
// no network interface at all; no lookup leaves the machine).
TEST(SmbUnknownServer, NameThatDoesNotResolveIsToldInWords) {
    if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("a network namespace needs root (run as root)");
    if (find_program("unshare").empty()) TAVRIK_REAL_PART_MISSING("no unshare (Debian package util-linux)");
    if (find_program("ip").empty()) TAVRIK_REAL_PART_MISSING("no ip (Debian package iproute2)");
    TempTree scratch;
    const std::string root = "smb://no-such-server.invalid/share";
    const ProgramResult run = run_program({find_program("unshare"), "-n", "/bin/sh", "-c",
                                           "ip link set lo up && exec \"$0\" \"$1\"", TAVRIK_LIST_PATH, root},
                                          scratch.root(), "", std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, failure_line(root, error_code::kBadNetPath));
}

// Whatever ends the lister mid-walk ends its helpers with it: a signal, or
// its reader going away (the sink's failure).
TEST_F(SmbWalk, EndingTheListerEndsEveryHelper) {
    make_tree(40, 20);
    struct Case {
        const char* label;
        bool by_signal;
        int status;
    };
    for (const Case& c : {Case{"SIGTERM", true, 128 + SIGTERM}, Case{"reader gone", false, 0}}) {
        SCOPED_TRACE(c.label);
        const std::string mark = "TAVRIK_TEST_MARK=" + std::to_string(::getpid()) + "-smb-end-" + c.label;
        // Wide lines fill the pipe at once: the walk waits there, helpers running.
        StreamedLister lister({"-a", "??????", "-f", "%-4000s/%s", server_.url()}, scratch_.root(), mark);
        ASSERT_TRUE(lister.started());
        ASSERT_FALSE(lister.read_lines(1).empty());
        ASSERT_FALSE(processes_marked(mark).empty()) << "no helper ran";
        if (c.by_signal) {
            lister.signal(SIGTERM);
        } else {
            lister.close_output();
        }
        EXPECT_EQ(lister.wait(), c.status);
        // Killed helpers are reaped by whoever inherits them: give that a moment.
        for (int i = 0; i < 100 && !processes_marked(mark).empty(); ++i) ::usleep(50'000);
        EXPECT_EQ(processes_marked(mark), std::vector<int>{});
    }
}

// Who owns a process's memory file: its user while it is dumpable, root
// once it is not (PR_SET_DUMPABLE 0: no core dump, no reading of its
// memory by the user's other processes).
uid_t proc_owner(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid) + "/mem").c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A process that holds a password is kept from the user's other processes:
// every helper, and the lister once it has read one (a guest's lister
// stays as it was). Run as an ordinary user, for whom the difference shows.
TEST_F(SmbWalk, ProcessesWithAPasswordAreNotDumpable) {
    make_tree(40, 20);
    constexpr uid_t kNobody = 65534;
    const std::string auth = auth_file("nobody-reads", SambaServer::kPassword);
    ASSERT_EQ(::chown(auth.c_str(), kNobody, kNobody), 0);
    scratch_.chmod("", 0755);
    scratch_.chmod("client", 0755);
    struct Case {
        const char* label;
        std::vector<std::string> login;
        std::string share;
        uid_t lister_owner;
    };
    for (const Case& c : {Case{"guest", {"-N"}, "share", kNobody}, Case{"password", {"-A", auth}, "private", 0}}) {
        SCOPED_TRACE(c.label);
        const std::string mark = "TAVRIK_TEST_MARK=" + std::to_string(::getpid()) + "-smb-dump-" + c.label;
        std::vector<std::string> args = c.login;
        // Wide lines fill the pipe at once: the walk waits there, helpers running.
        args.insert(args.end(), {"-a", "??????", "-f", "%-4000s/%s", server_.url(c.share)});
        StreamedLister lister(args, scratch_.root(), mark, static_cast<int>(kNobody));
        ASSERT_TRUE(lister.started());
        ASSERT_FALSE(lister.read_lines(1).empty()) << lister.err();
        EXPECT_EQ(proc_owner(lister.pid()), c.lister_owner);
        std::size_t helpers = 0;
        for (const int pid : processes_marked(mark)) {
            if (pid == lister.pid()) continue;
            ++helpers;
            EXPECT_EQ(proc_owner(pid), 0u) << "helper " << pid << " is dumpable";
        }
        EXPECT_GT(helpers, 0u);
        lister.signal(SIGTERM);
        EXPECT_EQ(lister.wait(), 128 + SIGTERM);
    }
}

// A host with more than one kind of share, in a network of its own on port
// 445 (a DFS referral names no port): "share" and "private" (one folder,
// two trees), "hidden$", the printer "lp" (never listed, nor IPC$), and the
// DFS root "dfs" with a link to "share" and one to a server that cannot be
// reached. Every run logs in as SambaServer::kUser, who may read them all.
class SmbHost : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.file("share/sub/a.txt");
        scratch_.file("hidden/h.txt");
        scratch_.file("dfs/plain.txt");
        scratch_.link("dfs/link", "msdfs:127.0.0.1\\share");
        // A link to a share whose folder is also one of the root's: its ids
        // are the same, as another server's may be by chance.
        scratch_.file("dfs/data/x.txt");
        scratch_.link("dfs/inner", "msdfs:127.0.0.1\\dfsdata");
        // 127.0.0.9 is loopback too, where nothing listens: refused at once.
        scratch_.link("dfs/dead", "msdfs:127.0.0.9\\gone");
        // smbd follows a DFS link only below folders others may enter.
        scratch_.chmod("", 0755);
        const std::string root = scratch_.root();
        SambaServer::Setup setup;
        setup.private_network = true;
        setup.extra_shares = "[hidden$]\n  path = " + root + "/hidden\n  guest ok = yes\n  force user = root\n" +
                             "[lp]\n  path = " + root + "/hidden\n  printable = yes\n  guest ok = yes\n" +
                             "[dfs]\n  path = " + root + "/dfs\n  guest ok = yes\n  force user = root\n" +
                             "  msdfs root = yes\n" + "[dfsdata]\n  path = " + root +
                             "/dfs/data\n  guest ok = yes\n  force user = root\n";
        const SambaServer::Start start = server_.start(root, setup);
        if (!start.missing.empty()) TAVRIK_REAL_PART_MISSING(start.missing);
        ASSERT_EQ(start.failure, "");
        auth_ = scratch_.file("client/auth", std::string("username = ") + SambaServer::kUser +
                                                 "\npassword = " + SambaServer::kPassword + "\n");
        scratch_.chmod("client/auth", 0600);
    }

    ProgramResult lister(std::vector<std::string> args) const {
        args.insert(args.begin(), {TAVRIK_LIST_PATH, "-A", auth_});
        return server_.run_inside(args);
    }

    TempTree scratch_;
    std::string auth_;
    SambaServer server_;  // declared last: stopped before the folders go
};

// Each command line's lines (sorted: helpers read in any order, the lines
// come in the walk's) and messages. A link that cannot be reached is named
// as a folder that cannot be read, and the walk goes on.
TEST_F(SmbHost, HostSharesAndDfsLinks) {
    const std::string host = "smb://127.0.0.1";
    const std::string dead = "tavrik-list: " + host + "/dfs/dead: ";
    // Behind a link lies another tree, even where its folders' ids are
    // those of folders met before.
    const std::vector<std::string> dfs = {
        "/dfs",      "/dfs/data",     "/dfs/data/x.txt",     "/dfs/dead",     "/dfs/inner", "/dfs/inner/x.txt",
        "/dfs/link", "/dfs/link/sub", "/dfs/link/sub/a.txt", "/dfs/plain.txt"};
    std::vector<std::string> tree = {"/dfsdata",           "/dfsdata/x.txt", "/private",   "/private/sub",
                                     "/private/sub/a.txt", "/share",         "/share/sub", "/share/sub/a.txt"};
    tree.insert(tree.end(), dfs.begin(), dfs.end());
    // The default filter leaves System out: the $ share's own line goes, what
    // is in it stays, as below any folder that does not match.
    std::vector<std::string> by_default = tree;
    by_default.push_back("/hidden$/h.txt");
    std::vector<std::string> everything = by_default;
    everything.push_back("/hidden$");
    std::vector<std::string> in_dfs;
    for (const std::string& line : dfs) {
        if (line != "/dfs") in_dfs.push_back(line.substr(4));
    }
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string root;                 // what the lines begin with
        std::vector<std::string> lines;   // below the root
        std::vector<std::string> errors;  // the start of each message
    };
    for (const Case& c : {
             Case{"host root", {host + "/"}, host, by_default, {dead}},
             Case{"host without a slash", {host}, host, by_default, {dead}},
             Case{"System allowed", {"-a", "??????", host}, host, everything, {dead}},
             Case{"System alone", {"-a", "??+???", host}, host, {"/hidden$"}, {dead}},
             Case{"a $ share by name", {"-a", "??????", host + "/hidden$"}, host + "/hidden$", {"/h.txt"}, {}},
             Case{"DFS root", {"-a", "??????", host + "/dfs"}, host + "/dfs", in_dfs, {dead}},
             Case{"through a DFS link", {host + "/dfs/link"}, host + "/dfs/link", {"/sub", "/sub/a.txt"}, {}},
         }) {
        SCOPED_TRACE(c.label);
        const ProgramResult run = lister(c.args);
        EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1) << run.err;
        std::vector<std::string> lines = split_lines(run.out);
        for (std::string& line : lines) {
            EXPECT_TRUE(line.starts_with(c.root)) << line;
            line.erase(0, c.root.size());
        }
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected = c.lines;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        const std::vector<std::string> errors = split_lines(run.err);
        ASSERT_EQ(errors.size(), c.errors.size()) << run.err;
        for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_TRUE(errors[i].starts_with(c.errors[i])) << errors[i];
    }
}

// A DFS link back to its own root: each turn is another tree (as a link to
// another server's would be) for a few turns, then the walk takes the
// folder as entered before and goes no deeper.
TEST(SmbDfsLoop, ALinkBackToItsRootEndsAfterAFewTurns) {
    TempTree scratch;
    scratch.file("loop/a.txt");
    scratch.link("loop/again", "msdfs:127.0.0.1\\loop");
    scratch.chmod("", 0755);
    SambaServer server;
    SambaServer::Setup setup;
    setup.private_network = true;
    setup.extra_shares = "[loop]\n  path = " + scratch.root() + "/loop\n  guest ok = yes\n  msdfs root = yes\n";
    const SambaServer::Start start = server.start(scratch.root(), setup);
    if (!start.missing.empty()) TAVRIK_REAL_PART_MISSING(start.missing);
    ASSERT_EQ(start.failure, "");
    const std::string root = "smb://127.0.0.1/loop";
    const ProgramResult run = server.run_inside({TAVRIK_LIST_PATH, "-N", "-a", "??????", root});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string expected;
    std::string below = root;
    for (int turn = 0; turn <= 4; ++turn) {
        expected += below + "/a.txt\n" + below + "/again\n";
        below += "/again";
    }
    std::vector<std::string> lines = split_lines(run.out);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> wanted = split_lines(expected);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(lines, wanted);
}

// Nothing listens: the root is named at once (the run's own timeout is
// only a guard against a hang).
TEST(SmbClosedPort, NamesTheRootAsUnreachable) {
    TempTree scratch;
    const std::string root = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    const ProgramResult run = run_lister({root}, scratch.root());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, failure_line(root, error_code::kConnectionRefused));
}

// A copy of the lister in `scratch`'s bin/, laid out as a package is, its
// helpers to be found in libexec/tavrik/ (none until a test puts one
// there); the catalogues are the build's.
std::string copy_lister(TempTree& scratch) {
    namespace fs = std::filesystem;
    const fs::path lister_copy = fs::path(scratch.path("bin")) / "tavrik-list";
    fs::create_directories(lister_copy.parent_path());
    fs::copy_file(TAVRIK_LIST_PATH, lister_copy);
    fs::create_directory_symlink(fs::path(TAVRIK_LIST_PATH).parent_path() / "../../share", scratch.path("share"));
    return lister_copy.string();
}

// Without its helper, the lister says where it looked and how to build or
// install it, and still lists a local folder.
TEST(SmbMissingHelper, NamesWhereItLookedAndHowToGetIt) {
    TempTree scratch;
    scratch.file("local/a.txt");
    const std::string lister = copy_lister(scratch);
    const std::string root = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    const ProgramResult run =
        run_program({lister, scratch.path("local"), root}, scratch.root(), "", std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, scratch.path("local") + "/a.txt\n");
    const std::string expected_place = scratch.path("libexec/tavrik/tavrik-smb-helper");
    EXPECT_TRUE(run.err.starts_with("tavrik-list: tavrik-smb-helper: ")) << run.err;
    EXPECT_NE(run.err.find(expected_place), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--target tavrik-smb-helper"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" tavrik "), std::string::npos) << run.err;  // the package
}

// A helper that answers with garbage: the lister trusts none of it. The
// helper is the test's own (a script) beside a copy of the lister.
TEST(SmbGarbageHelper, ListerNamesTheFolderAndAddsNoLine) {
    namespace fs = std::filesystem;
    TempTree scratch;
    const std::string lister_copy = copy_lister(scratch);
    const std::string helper = scratch.path("libexec/tavrik/tavrik-smb-helper");
    fs::create_directories(fs::path(helper).parent_path());
    // An entry frame (length, kind 3, word, directory, name, then size,
    // attributes and four times, all 0) and the end of request 1 (length,
    // kind 4, serial, id, open and read errno).
    std::string crlf_entry = R"(\110\0\0\0\003\040\0\0\0\0\004\0\0\0a\r\nb)";
    for (int i = 0; i < 8 + 2 + 4 * 12; ++i) crlf_entry += R"(\0)";
    const std::string end_of_first = R"(\035\0\0\0\004\001\0\0\0\0\0\0\0\005\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0)";
    struct Case {
        const char* what;
        std::string answer;  // printf's format
        int error;           // the root's, as errno
    };
    const Case cases[] = {
        {"bytes of no frame", R"(\377\377\377\177garbage)", EIO},
        {"a name with CR LF", crlf_entry + end_of_first, EBADMSG},
    };
    const std::string root = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    for (const Case& c : cases) {
        {
            std::ofstream script(helper, std::ios::trunc);
            script << "#!/bin/sh\nprintf '" << c.answer << "' >&3\nexec cat <&3 >/dev/null\n";
        }
        fs::permissions(helper, fs::perms::owner_all);
        const ProgramResult run =
            run_program({lister_copy, "-j", "1", root}, scratch.root(), "", std::chrono::seconds(60));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, failure_line(root, chdir_error_code_from_errno(c.error))) << c.what;
    }
}

// A helper that ends with no word of why (a crash, the out-of-memory
// killer): the lister says how it ended, rather than an I/O error.
TEST(SmbDyingHelper, ListerSaysHowTheHelperEnded) {
    namespace fs = std::filesystem;
    TempTree scratch;
    const std::string lister_copy = copy_lister(scratch);
    const std::string helper = scratch.path("libexec/tavrik/tavrik-smb-helper");
    fs::create_directories(fs::path(helper).parent_path());
    struct Case {
        const char* script;
        const char* how;
        const char* number;
    };
    const Case cases[] = {
        {"kill -USR1 $$", "killed by signal", " 10 (SIGUSR1)"},
        {"exit 3", "exit status", " 3"},
        {"head -c 1 <&3 >/dev/null; exit 0", "exit status", " 0"},  // after reading
    };
    const std::string root = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    for (const Case& c : cases) {
        {
            std::ofstream script(helper, std::ios::trunc);
            script << "#!/bin/sh\n" << c.script << "\n";
        }
        fs::permissions(helper, fs::perms::owner_all);
        for (const char* jobs : {"1", "3"}) {
            const ProgramResult run =
                run_program({lister_copy, "-j", jobs, root}, scratch.root(), "", std::chrono::seconds(60));
            EXPECT_EQ(run.status, 1) << c.script;
            EXPECT_EQ(run.out, "") << c.script;
            const std::string told = std::string("tavrik-list: tavrik-smb-helper: ") +
                                     platform_text("ended unexpectedly") + ": " + platform_text(c.how) + c.number;
            EXPECT_TRUE(run.err.starts_with(told)) << run.err << c.script << " -j " << jobs;
        }
    }
}

// A helper that ends part-way through the root's listing, after a DFS link,
// and one that lists the root again in full: a helper of the test's own
// speaking the wire format, with a second link whose folder has the same
// file id as a plain folder (another server's tree, numbered alike). Both
// links' folders begin ids of their own; what the first listing said of
// its links counts for nothing once it is retried.
TEST(SmbDyingHelper, RetriedListingKeepsEachLinksOwnIds) {
    namespace fs = std::filesystem;
    const std::string python = find_program("python3");
    if (python.empty()) TAVRIK_REAL_PART_MISSING("no python3 (Debian package python3)");
    TempTree scratch;
    const std::string lister_copy = copy_lister(scratch);
    const std::string helper = scratch.path("libexec/tavrik/tavrik-smb-helper");
    fs::create_directories(fs::path(helper).parent_path());
    const std::string first_root = scratch.path("first-root-listing");
    {
        std::ofstream script(helper, std::ios::trunc);
        script << "#!" << python << "\n"
               << R"(import os, struct, sys
FIRST = ')" << first_root
               << R"('
LINK = 0x10 | 0x400  # a folder the server marks as a reparse point
TREE = {  # path: (file id, [(name, attributes)])
    '': (100, [('l1', LINK), ('d', 0x10), ('l2', LINK)]),
    'l1': (5, [('f1', 0)]), 'd': (7, [('fd', 0)]), 'l2': (7, [('f2', 0)]),
}
def read_exact(n):
    got = b''
    while len(got) < n:
        chunk = os.read(3, n - len(got))
        if not chunk: sys.exit(0)
        got += chunk
    return got
def frame(kind, body): return struct.pack('=IB', len(body) + 1, kind) + body
def text(s): return struct.pack('=I', len(s)) + s.encode()
def entry(name, attributes):
    folder = attributes & 0x10 != 0
    return frame(3, struct.pack('=IB', 0x10 if folder else 0, folder) + text(name) +
                 struct.pack('=QH', 0, attributes) + bytes(4 * 12))
def serve():
    while True:
        length, kind = struct.unpack('=IB', read_exact(5))
        body = read_exact(length - 1)
        if kind != 2: continue
        serial, size = struct.unpack('=QI', body[:12])
        path = body[12:12 + size].decode()
        folder_id, entries = TREE[path]
        if path == '':
            try:
                os.close(os.open(FIRST, os.O_CREAT | os.O_EXCL))
                os.write(3, entry(*entries[0]))
                sys.exit(0)
            except FileExistsError:
                pass
        os.write(3, b''.join(entry(*e) for e in entries) + frame(4, struct.pack('=QQiiI', serial, folder_id, 0, 0, 0)))
if sys.argv[1:] == ['--spawner']:
    # As the real spawner: each socket handed over is a helper of its own.
    import socket
    spawner = socket.socket(fileno=3)
    while True:
        message, fds, _, _ = socket.recv_fds(spawner, 1, 1)
        if not message: sys.exit(0)
        if fds and os.fork() == 0:
            os.dup2(fds[0], 3)
            serve()
        for fd in fds: os.close(fd)
serve()
)";
    }
    fs::permissions(helper, fs::perms::owner_all);
    const std::string root = "smb://127.0.0.1:" + std::to_string(free_local_port()) + "/share";
    const ProgramResult run = run_program({lister_copy, "-j", "2", root}, scratch.root(), "", std::chrono::seconds(60));
    ASSERT_TRUE(fs::exists(first_root)) << "the root was never asked for " << run.err;
    std::vector<std::string> lines = split_lines(run.out);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected;
    for (const char* line : {"/d", "/d/fd", "/l1", "/l1/f1", "/l2", "/l2/f2"}) expected.push_back(root + line);
    EXPECT_EQ(lines, expected) << run.err;
}

// Without libsmbclient (hidden here by a bind mount in a mount namespace of
// the run's own) a local folder lists as ever and a share's path names the
// package to install.
TEST(SmbWithoutLibrary, LocalFoldersListAndAShareNamesThePackage) {
    if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("hiding the library needs root (run as root)");
    if (find_program("unshare").empty()) TAVRIK_REAL_PART_MISSING("no unshare (Debian package util-linux)");
    TempTree scratch;
    scratch.file("local/a.txt");
    const std::string script =
        "lib=$(readlink -f /usr/lib/*/libsmbclient.so.0 /usr/lib/libsmbclient.so.0 2>/dev/null | head -n 1)\n"
        "[ -n \"$lib\" ] && mount --bind /dev/null \"$lib\" || exit 99\n"
        "\"$1\" -a ?????? \"$2\"; echo \"status $?\"\n"
        "exec \"$1\" smb://127.0.0.1:1/share\n";
    const ProgramResult run = run_program(
        {find_program("unshare"), "-m", "/bin/sh", "-c", script, "sh", TAVRIK_LIST_PATH, scratch.path("local")},
        scratch.root());
    ASSERT_NE(run.status, 99) << "libsmbclient not found to hide: " << run.err;
    EXPECT_EQ(run.out, scratch.path("local") + "/a.txt\nstatus 0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "tavrik-list: smb:// のﾊﾟｽには libsmbclient が必要です: Debian のﾊﾟｯｹｰｼﾞ libsmbclient をｲﾝｽﾄｰﾙしてください.\n");
}

}  // namespace
}  // namespace tavrik::testing
