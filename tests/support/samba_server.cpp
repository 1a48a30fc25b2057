#include "support/samba_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace tavrik::testing {

using namespace std::chrono_literals;

namespace {

// A DFS referral names no port: the one the client connects to by default.
constexpr int kSmbPort = 445;

// In the new namespaces: loopback up in a network of its own, the helpers'
// logs (written before they read the configuration) kept out of the
// system's folder, then smbd itself ("$@").
constexpr const char* kNamespaceStart =
    "[ -z \"$PRIVATE_NETWORK\" ] || ip link set lo up || exit 1\n"
    "[ ! -d /var/log/samba ] || mount --bind \"$LOG_DIR\" /var/log/samba || exit 1\n"
    "exec \"$@\"\n";

}  // namespace

SambaServer::Start SambaServer::start(const std::string& scratch_dir, const Setup& setup) {
    if (::geteuid() != 0) return {"smbd needs root for its share (run as root)", {}};
    setup_ = setup;
    setup_.share_list = setup.share_list || setup.private_network;
    if (setup_.share_list) {
        nsenter_ = find_program("nsenter");
        if (nsenter_.empty() || find_program("unshare").empty())
            return {"no unshare or nsenter (Debian package util-linux)", {}};
        if (setup_.private_network && find_program("ip").empty()) return {"no ip (Debian package iproute2)", {}};
    }
    smbd_ = find_program("smbd");
    smbclient_ = find_program("smbclient");
    if (smbd_.empty()) return {"no smbd (Debian package samba)", {}};
    if (smbclient_.empty()) return {"no smbclient (Debian package smbclient)", {}};
    const std::string smbpasswd = find_program("smbpasswd");
    if (smbpasswd.empty()) return {"no smbpasswd (Debian package samba)", {}};
    scratch_ = scratch_dir;
    for (const char* dir : {"share", "state", "lock", "cache", "private", "pid", "ncalrpc", "log", "client"})
        ::mkdir((scratch_ + "/" + dir).c_str(), 0755);
    folder_ = scratch_ + "/share";
    conf_ = scratch_ + "/smb.conf";
    // Another test may take the port between our look and smbd's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = setup_.private_network ? kSmbPort : free_local_port();
        write_config();
        std::vector<std::string> argv{smbd_, "-s", conf_, "-F", "--no-process-group"};
        if (setup_.share_list) {
            // The pid is unshare's, which stays in the new namespaces and
            // takes the rest with it when it is stopped.
            std::vector<std::string> start{find_program("env"), "LOG_DIR=" + scratch_ + "/log"};
            if (setup_.private_network) start.push_back("PRIVATE_NETWORK=1");
            // A PID namespace too: samba-dcerpcd leaves smbd's session, and
            // only the end of the namespace's first process ends it for sure.
            start.insert(start.end(), {find_program("unshare"), "--mount", "--pid", "--fork", "--kill-child"});
            if (setup_.private_network) start.push_back("--net");
            start.insert(start.end(), {"/bin/sh", "-c", kNamespaceStart, "sh"});
            argv.insert(argv.begin(), start.begin(), start.end());
        }
        // unshare waits out SIGTERM: SIGKILL ends it, and the namespaces.
        server_.emplace(argv, scratch_ + "/log/stdout", setup_.share_list ? SIGKILL : SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool up = false;
        while (server_->running() && std::chrono::steady_clock::now() < deadline) {
            if ((up = listening())) break;
            std::this_thread::sleep_for(50ms);
        }
        if (up) break;
        server_.reset();
    }
    if (!server_) return {{}, "smbd did not start:\n" + read_file(scratch_ + "/log/stdout")};
    // The password goes in through standard input, as smbpasswd -s takes it.
    const ProgramResult added =
        run_program({"/bin/sh", "-c", "printf '%s\\n%s\\n' \"$1\" \"$1\" | \"$2\" -c \"$3\" -s -a \"$4\"", "sh",
                     kPassword, smbpasswd, conf_, kUser},
                    scratch_ + "/client");
    if (added.status != 0) return {{}, "smbpasswd failed:\n" + added.out + added.err};
    return {};
}

SambaServer::~SambaServer() {
    // unshare waits for its child whatever it is sent but SIGKILL, which
    // ends the namespaces with it; smbd keeps nothing it must write out.
    if (setup_.share_list) kill();
}

std::string SambaServer::url(const std::string& share) const {
    if (setup_.private_network) return "smb://127.0.0.1/" + share;
    return "smb://127.0.0.1:" + std::to_string(port_) + "/" + share;
}

ProgramResult SambaServer::client(const std::string& commands) const {
    return run_inside(
        {smbclient_, "-s", conf_, "-N", "//127.0.0.1/share", "-p", std::to_string(port_), "-c", commands});
}

ProgramResult SambaServer::run_inside(const std::vector<std::string>& argv) const {
    if (!setup_.private_network || !server_) return run_program(argv, scratch_ + "/client");
    std::vector<std::string> entered{nsenter_, "--net=/proc/" + std::to_string(server_->pid()) + "/ns/net"};
    entered.insert(entered.end(), argv.begin(), argv.end());
    return run_program(entered, scratch_ + "/client");
}

bool SambaServer::listening() const {
    if (!setup_.private_network) return local_port_open(port_);
    // Until unshare has run, the pid's network is still ours.
    std::error_code error;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net", error);
    const auto its = std::filesystem::read_symlink("/proc/" + std::to_string(server_->pid()) + "/ns/net", error);
    if (error || own == its) return false;
    return run_inside({"/bin/bash", "-c", "echo > /dev/tcp/127.0.0.1/" + std::to_string(port_)}).status == 0;
}

void SambaServer::kill() {
    if (!server_) return;
    ::kill(-server_->pid(), SIGKILL);
    ::kill(server_->pid(), SIGKILL);
    // Collects the killed smbd, so that the later end of server_ finds nothing left to stop.
    server_->wait_for_exit(10s);
}

void SambaServer::write_config() const {
    std::ofstream conf(conf_);
    conf << "[global]\n"
            "  server role = standalone server\n"
            "  interfaces = 127.0.0.1\n"
            "  bind interfaces only = yes\n"
            "  smb ports = "
         << port_ << "\n  disable netbios = yes\n";
    // Every file smbd keeps goes below the scratch folder.
    for (const auto& [key, relative] : {std::pair{"state directory", "state"},
                                        {"lock directory", "lock"},
                                        {"cache directory", "cache"},
                                        {"private dir", "private"},
                                        {"pid directory", "pid"},
                                        {"ncalrpc dir", "ncalrpc"},
                                        {"log file", "log/smbd.log"}})
        conf << "  " << key << " = " << scratch_ << "/" << relative << "\n";
    conf << "  passdb backend = tdbsam:" << scratch_
         << "/private/passdb.tdb\n"
            "  map to guest = Bad User\n"
            "  load printers = no\n"
            "  printcap name = /dev/null\n"
            "  disable spoolss = yes\n";
    // A host's share list needs samba-dcerpcd; it is started on demand only
    // where its logs are kept below the scratch folder.
    conf << "  rpc start on demand helpers = " << (setup_.share_list ? "yes" : "no") << "\n";
    for (const auto& [share, access] :
         {std::pair{"share", "guest ok = yes"}, {"private", "guest ok = no\n  valid users = nobody"}}) {
        conf << "[" << share << "]\n  path = " << folder_ << "\n  " << access
             << "\n"
                "  read only = no\n"
                "  force user = root\n"
                "  store dos attributes = yes\n"
                // A dot-name's Hidden is then the programs' own, not the server's.
                "  hide dot files = no\n";
    }
    conf << setup_.extra_shares;
}

}  // namespace tavrik::testing
