// A real smbd for the tests that list a Samba share: its own configuration
// and state below a temporary folder, on a free port of 127.0.0.1, in its
// own session (it signals its whole process group when it ends) and in the
// foreground without a process group of its own (-F alone calls setsid,
// which fails for a session leader); stopped by its pid whatever the
// outcome. Free of any test framework, for GoogleTest and Qt Test alike.
//
// Two shares of one folder: "share", open to guests, and "private", for
// kUser alone (a Unix user every system has, with a password of its own in
// the server's user database below the scratch folder). Dot files are not
// hidden by the server.
//
// With Setup::share_list it also lists the host's shares (smb://HOST/),
// which needs its samba-dcerpcd: smbd then runs in mount and PID
// namespaces of its own. The system's log folder, written by those helpers
// before they read the configuration, is there one below the scratch
// folder, and samba-dcerpcd, which leaves smbd's session, ends with the
// namespace. In a private
// network (Setup::private_network, which lists shares too) that namespace
// has a network of its own, loopback alone, and smbd is on port 445, as a
// DFS referral names no port. Programs reach it through run_inside().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace tavrik::testing {

class SambaServer {
public:
    static constexpr const char* kUser = "nobody";
    static constexpr const char* kPassword = "tavrik-test-pw";

    // What keeps it from starting: a part this machine lacks (`missing`:
    // the test skips, or fails under TAVRIK_REQUIRE_REAL_PARTS) or a
    // failure of its own (`failure`); both empty once it runs.
    struct Start {
        std::string missing;
        std::string failure;
    };
    SambaServer() = default;
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    struct Setup {
        bool share_list = false;
        bool private_network = false;
        // More shares, as smb.conf text ("[name]" and its lines).
        std::string extra_shares;
    };
    // Starts smbd with its folders below `scratch_dir` (made there).
    Start start(const std::string& scratch_dir, const Setup& setup);
    Start start(const std::string& scratch_dir) { return start(scratch_dir, Setup{}); }

    // The shared folder; a share's address for the programs ("" for the
    // host itself).
    const std::string& folder() const { return folder_; }
    std::string url(const std::string& share = "share") const;
    int port() const { return port_; }

    // A guest's smbclient session on "share".
    ProgramResult client(const std::string& commands) const;

    // Runs `argv` as run_program() does, in the server's network when it
    // has one of its own.
    ProgramResult run_inside(const std::vector<std::string>& argv) const;

    // Ends smbd at once: SIGKILL to it and its process group.
    void kill();

private:
    void write_config() const;
    bool listening() const;

    std::string scratch_;
    std::string smbd_;
    std::string smbclient_;
    std::string conf_;
    std::string folder_;
    int port_ = 0;
    Setup setup_;
    std::string nsenter_;
    std::optional<Daemon> server_;
};

}  // namespace tavrik::testing
