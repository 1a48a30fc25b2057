// One connection to a server through libsmbclient: a folder's entries with
// the server's attribute words, one listing per folder. Not for threads:
// libsmbclient (Samba 4.17) crashes when two threads use it, even with a
// context each; a process holds one connection and lists one folder at a
// time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "smb/smb_login.h"

struct _SMBCCTX;
struct libsmb_file_info;

namespace tavrik {

struct SmbLibrary;

// An entry as the server lists it.
struct SmbEntry {
    std::string_view name;  // the server's bytes
    std::uint32_t word;     // the server's six low attribute bits, Hidden for a dot-name
    bool directory;         // from the entry itself
    // The rest the listing says: size, all attributes, times; none for a
    // host's share (its list has none of them).
    const libsmb_file_info* info;
};

struct SmbListResult {
    int open_error = 0;    // errno: the folder could not be listed at all
    int read_error = 0;    // errno: the listing ended part-way
    std::uint64_t id = 0;  // the folder's own file id, from its "." entry (0: none given)
};

class SmbConnection {
public:
    // Each call to the server gives up after this long: a server that stops
    // answering is a failure to name, not a hang.
    static constexpr int kCallTimeoutMs = 15'000;

    // Throws std::runtime_error when the library cannot make a context.
    SmbConnection(const SmbLibrary& library, SmbLogin login, std::uint16_t port);
    ~SmbConnection();
    SmbConnection(const SmbConnection&) = delete;
    SmbConnection& operator=(const SmbConnection&) = delete;

    // The entries of the folder at `url` (smb_client_url), each handed to
    // `on_entry` in the server's order: "." and ".." never, other names
    // beginning with "." only with `dot_names`, and then with Hidden
    // whatever the server says. A folder's file id is that of what it
    // resolves to on the server (a link to a folder has its target's): the
    // walk enters each folder once by it.
    SmbListResult list(const std::string& url, bool dot_names, const std::function<void(const SmbEntry&)>& on_entry);

    // The disk shares of the host at `url` ("smb://HOST/"), each as a
    // folder: Hidden and System for a name ending in "$", as Windows hides
    // such shares; printers, IPC$ and the like never. Dot-names as in list().
    SmbListResult list_shares(const std::string& url, bool dot_names,
                              const std::function<void(const SmbEntry&)>& on_entry);

    // Logs in to the share at `url` ("smb://HOST/SHARE/") by asking for its
    // root's attributes: the listings after it find the connection made.
    // Whether that worked; what failed is left for the listing that needs
    // it to say.
    bool connect(const std::string& url);

private:
    static void give_login(_SMBCCTX* context, const char* server, const char* share, char* workgroup,
                           int workgroup_size, char* user, int user_size, char* password, int password_size);

    const SmbLibrary& library_;
    SmbLogin login_;
    _SMBCCTX* context_ = nullptr;
};

}  // namespace tavrik
