#include "smb/smb_helper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/secret_guard.h"
#include "runtime/write_all.h"
#include "smb/smb_connection.h"
#include "smb/smb_library.h"
#include "smb/smb_url.h"
#include "smb/smb_wire.h"
#include "smb/stall_watch.h"

namespace tavrik {
namespace {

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

// The socket to the walk is written by the request loop and, once, by the
// stall watch: whole frames under this lock.
std::mutex g_out_mutex;

bool send(int fd, std::string& out) {
    const std::lock_guard lock(g_out_mutex);
    const bool sent = write_all(fd, out) == 0;
    out.clear();
    return sent;
}

int fail(int fd, smb_wire::Fatal what, const std::string& detail) {
    std::string out;
    smb_wire::put_fatal(out, {what, detail});
    send(fd, out);
    return 1;
}

smb_wire::ServerTime server_time(const timespec& time) {
    // A count of nanoseconds no time has is taken as none.
    if (time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000) return {static_cast<std::int64_t>(time.tv_sec), 0};
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

smb_wire::EntryMessage entry_message(const SmbEntry& entry) {
    smb_wire::EntryMessage message;
    message.word = entry.word;
    message.directory = entry.directory;
    message.name = entry.name;
    if (entry.info == nullptr) return message;
    message.size = entry.info->size;
    message.attributes = entry.info->attrs;
    message.created = server_time(entry.info->btime_ts);
    message.written = server_time(entry.info->mtime_ts);
    message.accessed = server_time(entry.info->atime_ts);
    message.changed = server_time(entry.info->ctime_ts);
    return message;
}

// The time since `started`, as the messages carry it.
std::uint32_t microseconds_since(std::chrono::steady_clock::time_point started) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    return static_cast<std::uint32_t>(
        std::min<std::chrono::microseconds::rep>(took.count(), std::numeric_limits<std::uint32_t>::max()));
}

bool is_address(const std::string& host) {
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The library's errno for a share's failures is not always the failure's:
// a name that does not resolve comes as EINVAL and a share the server does
// not have as ENOENT, like a folder that is not there. They are told apart
// here, after the fact, so that the user reads what happened.
class ShareFailures {
public:
    ShareFailures(SmbConnection& connection, const smb_wire::LoginMessage& login)
        : connection_(connection), login_(login) {}

    // Gives `result` the errno the walk names its failure by: ENONET for
    // a server name that does not resolve (libsmbclient also finds NetBIOS
    // names, but a name neither finds fails either way), ENODEV for a share
    // the server does not have.
    void name(SmbListResult& result) {
        if (result.open_error == 0) {
            share_seen_ = true;
        } else if (!share_seen_ && !host_resolves()) {
            // Whatever the library made of it (EINVAL, or EIO with no
            // network at all), a name that does not resolve is the cause.
            result.open_error = ENONET;
        } else if (result.open_error == ENOENT && !share_seen_) {
            // One listing of the share's root tells a missing share from a
            // missing folder, once per connection.
            const SmbListResult share =
                connection_.list(smb_client_url(login_.host, login_.share, ""), false, [](const SmbEntry&) {});
            if (share.open_error == 0) share_seen_ = true;
            if (share.open_error == ENOENT) result.open_error = ENODEV;
        }
        if (result.open_error == ETIMEDOUT || result.read_error == ETIMEDOUT) not_answering_ = true;
    }

    // Once one call has waited its 15 s in vain, the server is taken as
    // not answering: each later request would wait as long again.
    bool not_answering() const noexcept { return not_answering_; }

private:
    // Asked once per connection, and only after a failure.
    bool host_resolves() {
        if (!host_looked_up_) {
            host_looked_up_ = true;
            host_resolves_ = is_address(login_.host);
            if (!host_resolves_) {
                addrinfo hints{};
                hints.ai_socktype = SOCK_STREAM;
                addrinfo* found = nullptr;
                host_resolves_ = ::getaddrinfo(login_.host.c_str(), nullptr, &hints, &found) == 0;
                if (found != nullptr) ::freeaddrinfo(found);
            }
        }
        return host_resolves_;
    }

    SmbConnection& connection_;
    const smb_wire::LoginMessage& login_;
    bool share_seen_ = false;
    bool host_looked_up_ = false;
    bool host_resolves_ = false;
    bool not_answering_ = false;
};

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
    ShareFailures failures(*connection, *login);
    StallWatch watch(fd, g_out_mutex, std::chrono::milliseconds(SmbConnection::kCallTimeoutMs));
    if (login->connect_early && !login->share.empty()) {
        // Watched as a listing is (serial 0 is nobody's: a stall here
        // ends the helper, and its folders go to another).
        const auto started = std::chrono::steady_clock::now();
        watch.begin(0);
        const bool connected = connection->connect(smb_client_url(login->host, login->share, ""));
        watch.end();
        // The walk learns the server's pace from it before any folder is
        // listed; a login that failed says nothing of it.
        if (connected) {
            smb_wire::put_ready(out, {microseconds_since(started)});
            if (!send(fd, out)) return 1;
        }
    }
    while (const std::optional<smb_wire::Message> request = requests.next()) {
        if (request->kind != Kind::kList) return 1;
        const std::optional<smb_wire::ListMessage> list = smb_wire::read_list(request->body);
        if (!list) return 1;
        bool sent = true;
        SmbListResult result;
        const auto started = std::chrono::steady_clock::now();
        if (failures.not_answering()) {
            result.open_error = ETIMEDOUT;
        } else {
            const auto on_entry = [&](const SmbEntry& entry) {
                smb_wire::put_entry(out, entry_message(entry));
                if (out.size() >= kBatchBytes && sent) sent = send(fd, out);
            };
            // A walk of the host itself names the share as the path's first part.
            std::string_view share = login->share;
            std::string_view below = list->path;
            if (share.empty()) {
                const std::size_t slash = below.find('/');
                share = below.substr(0, slash);
                below = slash == std::string_view::npos ? std::string_view{} : below.substr(slash + 1);
            }
            const std::string url = smb_client_url(login->host, std::string(share), below);
            watch.begin(list->serial);
            result = share.empty() ? connection->list_shares(url, login->dot_names, on_entry)
                                   : connection->list(url, login->dot_names, on_entry);
            watch.end();
            failures.name(result);
        }
        smb_wire::put_end(out,
                          {list->serial, result.id, result.open_error, result.read_error, microseconds_since(started)});
        if (!sent || !send(fd, out)) return 1;
    }
    return 0;
}

}  // namespace tavrik
