#include "smb/smb_helper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "runtime/secret_guard.h"
#include "runtime/write_all.h"
#include "smb/smb_connection.h"
#include "smb/smb_library.h"
#include "smb/smb_url.h"
#include "smb/smb_wire.h"

namespace tavrik {
namespace {

using smb_wire::Frame;
using smb_wire::Kind;

// Entries leave in batches of about this many bytes: one write per batch
// rather than per entry, and a walk that waits gets the first ones early.
constexpr std::size_t kBatchBytes = 64 * 1024;

class Requests {
public:
    // Read at once at most; the login fits, so it is read before the
    // buffer ever grows (and would leave a copy in the memory it gave back).
    static constexpr std::size_t kReadBytes = 16 * 1024;

    explicit Requests(int fd) : fd_(fd) {}

    // The next message, or nothing once the socket has closed (or broke).
    std::optional<smb_wire::Message> next() {
        for (;;) {
            if (offset_ > 0 && offset_ == buffer_.size()) {
                buffer_.clear();
                offset_ = 0;
            }
            if (auto message = smb_wire::next_message(buffer_, offset_)) {
                if (message->kind == Kind::kBroken) return std::nullopt;
                return message;
            }
            // Straight into the buffer: no copy of the login (its password)
            // is left behind in a chunk on the stack.
            const std::size_t had = buffer_.size();
            buffer_.resize(had + kReadBytes);
            const ssize_t got = ::read(fd_, buffer_.data() + had, kReadBytes);
            buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
        }
    }

    // Overwrites what was read so far (the login, with its password).
    void wipe_read() noexcept { ::explicit_bzero(buffer_.data(), offset_); }

private:
    int fd_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

bool send(int fd, std::string& out) {
    const bool sent = write_all(fd, out) == 0;
    out.clear();
    return sent;
}

int fail(int fd, smb_wire::Fatal what, const std::string& detail) {
    std::string out;
    Frame(out, Kind::kFatal).u8(static_cast<std::uint8_t>(what)).text(detail).finish();
    send(fd, out);
    return 1;
}

}  // namespace

int serve_smb_helper(int fd) {
    Requests requests(fd);
    // Nothing of this process (the password, soon) may be read by another
    // of the user's processes or left in a core dump.
    keep_secrets_from_dumps();
    const std::optional<smb_wire::Message> first = requests.next();
    if (!first || first->kind != Kind::kLogin) return 1;
    std::optional<smb_wire::LoginMessage> login = smb_wire::read_login(first->body);
    requests.wipe_read();
    if (!login) return 1;

    const SmbLibrary* library = smb_library();
    if (library == nullptr) return fail(fd, smb_wire::Fatal::kNoLibrary, "");
    std::optional<SmbConnection> connection;
    try {
        connection.emplace(*library, login->login, login->port);
    } catch (const std::exception& error) {
        return fail(fd, smb_wire::Fatal::kNoContext, error.what());
    }
    // The connection's copy is the one the library is answered from, at
    // each connection it makes (a DFS referral, a reconnection).
    wipe_secret(login->login.password);

    std::string out;
    while (const std::optional<smb_wire::Message> request = requests.next()) {
        if (request->kind != Kind::kList) return 1;
        smb_wire::Fields fields(request->body);
        const std::uint64_t job = fields.u64();
        const std::string_view path = fields.text();
        if (!fields.ok()) return 1;
        bool sent = true;
        const auto on_entry = [&](const SmbEntry& entry) {
            Frame(out, Kind::kEntry)
                .u64(entry.id)
                .u32(entry.word)
                .u8(entry.directory ? 1 : 0)
                .text(entry.name)
                .finish();
            if (out.size() >= kBatchBytes && sent) sent = send(fd, out);
        };
        // A walk of the host itself names the share as the path's first part.
        std::string_view share = login->share;
        std::string_view below = path;
        if (share.empty()) {
            const std::size_t slash = path.find('/');
            share = path.substr(0, slash);
            below = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        }
        const std::string url = smb_client_url(login->host, std::string(share), below);
        const SmbListResult result = share.empty() ? connection->list_shares(url, login->dot_names, on_entry)
                                                   : connection->list(url, login->dot_names, on_entry);
        Frame(out, Kind::kEnd).u64(job).u64(result.id).i32(result.open_error).i32(result.read_error).finish();
        if (!sent || !send(fd, out)) return 1;
    }
    return 0;
}

}  // namespace tavrik
