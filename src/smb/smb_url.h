// smb:// paths: "smb://[[DOMAIN;]USER@]HOST[:PORT]/SHARE[/PATH]", and
// "smb://[[DOMAIN;]USER@]HOST[:PORT][/]" for the host itself, whose disk
// shares are its folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik {

struct SmbUrl {
    std::string domain;  // from "DOMAIN;USER@", or empty
    std::string user;    // from "USER@", or empty
    std::string host;
    std::uint16_t port = 0;  // 0: the client's default (445)
    std::string share;       // empty: the host itself (and then the path is empty too)
    std::string path;        // below the share, "/"-separated, no slash at either end; empty: the share itself
};

// Whether `path` names a share rather than a local folder (it begins with
// "smb://", in any case).
bool is_smb_path(std::string_view path) noexcept;

// The parts of an smb:// path, percent escapes decoded (a path taken from a
// file manager's address bar carries them); nothing when it is not one, has
// no host, or a port that is not 1 to 65535.
std::optional<SmbUrl> parse_smb_url(std::string_view text);

// A folder's address for the client library, credentials left out (they
// travel apart from it): "smb://HOST/SHARE/PATH" with every byte of the names
// that is not a letter, a digit or one of "-._~" escaped, so that a name
// holding "%", ";" or "@" reaches the server as it is. With no share (and
// no path), "smb://HOST/": the host's list of shares.
std::string smb_client_url(const std::string& host, const std::string& share, std::string_view path);

}  // namespace tavrik
