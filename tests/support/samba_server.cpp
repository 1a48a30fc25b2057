#include "support/samba_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace tavrik::testing {

using namespace std::chrono_literals;

SambaServer::Start SambaServer::start(const std::string& scratch_dir) {
    if (::geteuid() != 0) return {"smbd needs root for its share (run as root)", {}};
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
        port_ = free_local_port();
        write_config();
        server_.emplace(std::vector<std::string>{smbd_, "-s", conf_, "-F", "--no-process-group"},
                        scratch_ + "/log/stdout");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool listening = false;
        while (server_->running() && std::chrono::steady_clock::now() < deadline) {
            if ((listening = local_port_open(port_))) break;
            std::this_thread::sleep_for(50ms);
        }
        if (listening) break;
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

std::string SambaServer::url(const std::string& share) const {
    return "smb://127.0.0.1:" + std::to_string(port_) + "/" + share;
}

ProgramResult SambaServer::client(const std::string& commands) const {
    return run_program(
        {smbclient_, "-s", conf_, "-N", "//127.0.0.1/share", "-p", std::to_string(port_), "-c", commands},
        scratch_ + "/client");
}

void SambaServer::kill() {
    if (!server_) return;
    ::kill(-server_->pid(), SIGKILL);
    ::kill(server_->pid(), SIGKILL);
    server_->wait_for_exit(10s);
}

void SambaServer::pause() {
    if (!server_) return;
    ::kill(-server_->pid(), SIGSTOP);
    ::kill(server_->pid(), SIGSTOP);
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
            "  disable spoolss = yes\n"
            "  rpc start on demand helpers = no\n";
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
}

}  // namespace tavrik::testing
