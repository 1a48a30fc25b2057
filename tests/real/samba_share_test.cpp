// A folder that a real smbd shares, with attributes set by a client as
// Windows would set them: the listing, the masks, the directory list and the
// listing file's refusals must agree with what the client sees.
//
// smbd runs with its own configuration and state below a temporary
// directory, on a free port of 127.0.0.1, in its own session (it signals its
// whole process group when it ends) and in the foreground without a process
// group of its own (-F alone calls setsid, which fails for a session
// leader); it is stopped by its pid whatever the outcome.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "real/listing_checks.h"
#include "runtime/attribute_word.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

using namespace std::chrono_literals;

// What a Windows client sees in the word, from the letters smbclient shows.
std::uint32_t word_of_letters(const std::string& letters) {
    std::uint32_t word = 0;
    for (const char c : letters) {
        switch (c) {
            case 'R': word |= faReadOnly; break;
            case 'H': word |= faHidden; break;
            case 'S': word |= faSysFile; break;
            case 'D': word |= faDirectory; break;
            case 'A': word |= faArchive; break;
            default: break;  // N (normal) and the higher attributes
        }
    }
    return word;
}

bool all_attribute_letters(const std::string& token) {
    return !token.empty() && token.find_first_not_of("RHSDANVT") == std::string::npos;
}

// Entries of a recursive smbclient "ls": "\dir\*" headers, then one line per
// entry, "  NAME  LETTERS  SIZE  DATE" (no letters for a word of 0). Names
// here hold no spaces.
std::vector<EntryWord> parse_client_listing(const std::string& text) {
    std::vector<EntryWord> entries;
    std::istringstream lines(text);
    std::string directory;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("\\")) {
            directory = line.substr(1);
            if (directory.ends_with("\\*")) directory.resize(directory.size() - 2);
            std::replace(directory.begin(), directory.end(), '\\', '/');
            continue;
        }
        if (!line.starts_with("  ")) continue;
        std::istringstream tokens(line);
        std::string name;
        std::string letters;
        tokens >> name >> letters;
        if (name == "." || name == ".." || name.empty()) continue;
        if (!all_attribute_letters(letters)) letters.clear();
        entries.push_back({directory.empty() ? name : directory + "/" + name, word_of_letters(letters)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const EntryWord& a, const EntryWord& b) { return a.relative < b.relative; });
    return entries;
}

class SambaShare : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("smbd needs root for its share (run as root)");
        smbd_ = find_program("smbd");
        smbclient_ = find_program("smbclient");
        if (smbd_.empty()) TAVRIK_REAL_PART_MISSING("no smbd (Debian package samba)");
        if (smbclient_.empty()) TAVRIK_REAL_PART_MISSING("no smbclient (Debian package smbclient)");
        for (const char* dir : {"share", "state", "lock", "cache", "private", "pid", "ncalrpc", "log", "client"})
            scratch_.dir(dir);
        share_ = scratch_.path("share");
        ASSERT_NO_FATAL_FAILURE(start_server());
        ASSERT_NO_FATAL_FAILURE(fill_share());
        client_view_ = parse_client_listing(client("recurse ON; ls").out);
    }

    // A client session on the share; fails the test when smbclient does.
    ProgramResult client(const std::string& commands) {
        ProgramResult run = run_program(
            {smbclient_, "-s", conf_, "-N", "//127.0.0.1/share", "-p", std::to_string(port_), "-c", commands},
            scratch_.path("client"));
        EXPECT_EQ(run.status, 0) << commands << "\n" << run.out << run.err;
        return run;
    }

    TempTree scratch_;
    std::string share_;
    std::vector<EntryWord> client_view_;

private:
    void write_config() {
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
            conf << "  " << key << " = " << scratch_.path(relative) << "\n";
        conf << "  passdb backend = tdbsam:" << scratch_.path("private/passdb.tdb")
             << "\n"
                "  map to guest = Bad User\n"
                "  load printers = no\n"
                "  printcap name = /dev/null\n"
                "  disable spoolss = yes\n"
                "  rpc start on demand helpers = no\n"
                "[share]\n"
                "  path = "
             << share_
             << "\n"
                "  read only = no\n"
                "  guest ok = yes\n"
                "  force user = root\n"
                "  store dos attributes = yes\n";
    }

    void start_server() {
        conf_ = scratch_.path("smb.conf");
        // Another test may take the port between our look and smbd's bind.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = free_local_port();
            write_config();
            server_.emplace(std::vector<std::string>{smbd_, "-s", conf_, "-F", "--no-process-group"},
                            scratch_.path("log/stdout"));
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (server_->running() && std::chrono::steady_clock::now() < deadline) {
                if (local_port_open(port_)) return;
                std::this_thread::sleep_for(50ms);
            }
            server_.reset();
        }
        FAIL() << "smbd did not start:\n" << read_file(scratch_.path("log/stdout"));
    }

    // The share as a Windows client leaves it: files put through the share
    // (Samba marks them archive), then attributes set and cleared.
    void fill_share() {
        const std::string local = scratch_.file("client/content.txt", "old bytes\n");
        std::string commands = "mkdir docs; mkdir hsdir";
        for (const char* name : {"plain.txt", "sys.txt", "hid.txt", "ro.txt", "rh.txt", "bare.txt", "docs\\readme.txt",
                                 "hsdir\\inner.txt"})
            commands += std::string("; put ") + local + " " + name;
        commands +=
            "; setmode sys.txt +s; setmode hid.txt +h; setmode ro.txt +r; setmode rh.txt +rh"
            "; setmode hsdir +hs; setmode bare.txt -a";
        client(commands);
    }

    std::string smbd_;
    std::string smbclient_;
    std::string conf_;
    int port_ = 0;
    std::optional<Daemon> server_;  // declared last: stopped before the folders go
};

// The client's own view first, so that a change in Samba shows as such.
const std::vector<EntryWord> kClientView = {
    {"bare.txt", 0},
    {"docs", faDirectory},
    {"docs/readme.txt", faArchive},
    {"hid.txt", faArchive | faHidden},
    {"hsdir", faDirectory | faHidden | faSysFile},
    {"hsdir/inner.txt", faArchive},
    {"plain.txt", faArchive},
    {"rh.txt", faArchive | faReadOnly | faHidden},
    {"ro.txt", faArchive | faReadOnly},
    {"sys.txt", faArchive | faSysFile},
};

TEST_F(SambaShare, ListsWhatTheClientSeesUnderEveryMaskSetting) {
    ASSERT_EQ(client_view_.size(), kClientView.size());
    for (std::size_t i = 0; i < kClientView.size(); ++i) {
        EXPECT_EQ(client_view_[i].relative, kClientView[i].relative);
        EXPECT_EQ(client_view_[i].word, kClientView[i].word) << kClientView[i].relative;
    }
    EXPECT_EQ(dos_source_of_directory(share_), DosSource::kSamba);
    expect_words(share_, client_view_);
    expect_every_mask_setting(share_, client_view_);
    expect_lister_lists(share_, client_view_, kStartupFilterStates, scratch_.root());
    expect_lister_lists(share_, client_view_, *parse_filter_states("??+???"), scratch_.root());
    expect_lister_lists(share_, client_view_, *parse_filter_states("?+????"), scratch_.root());
}

// The directory list leaves hidden and system folders out.
TEST_F(SambaShare, DirectoryListLeavesOutTheHiddenSystemFolder) {
    EXPECT_EQ(directory_list_folders(share_), std::vector<std::string>{"docs"});
}

TEST_F(SambaShare, ListingFileRefusesSystemHiddenAndReadOnlyFiles) {
    for (const char* name : {"sys.txt", "hid.txt", "ro.txt", "rh.txt"})
        expect_listing_file_refused(share_, name, scratch_.root());
    expect_listing_file_replaced(share_, "bare.txt", scratch_.root());
    expect_listing_file_replaced(share_, "plain.txt", scratch_.root());
}

}  // namespace
}  // namespace tavrik::testing
