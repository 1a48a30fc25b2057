// The messages between a share's walk and its helper processes, over a
// stream socket: each a frame of a 4-byte length (of what follows), a kind
// byte, and the kind's fields in host byte order (both ends are the same
// machine and build). Strings are a 4-byte length and their bytes.
//
// To the helper: one kLogin first, then kList requests, each answered by
// that folder's kEntry records, in the server's order, and its kEnd. From
// the helper, kFatal instead when it cannot list at all (no library).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "smb/smb_login.h"

namespace tavrik::smb_wire {

enum class Kind : std::uint8_t {
    kBroken = 0,  // not sent: a frame whose length no message has
    kLogin = 1,   // port, dot names (0/1), login kind, host, share, domain, user, password
    kList,        // job, path below the share
    kEntry,       // file id, word, directory (0/1), name
    kEnd,         // job, the folder's file id, open errno, read errno
    kFatal,       // what (Fatal), detail text
};

enum class Fatal : std::uint8_t {
    kNoLibrary = 1,  // libsmbclient.so.0 is not installed
    kNoContext,      // the library would not start
};

// Frames a message: fields appended in order, then finished.
class Frame {
public:
    explicit Frame(std::string& out, Kind kind);
    Frame& u8(std::uint8_t value);
    Frame& u16(std::uint16_t value);
    Frame& u32(std::uint32_t value);
    Frame& i32(std::int32_t value);
    Frame& u64(std::uint64_t value);
    Frame& text(std::string_view value);
    // The frame's length written at its start.
    void finish();

private:
    std::string& out_;
    std::size_t start_;
};

// Reads the fields of one frame's body, in the order they were written;
// a field past the end makes ok() false and reads as 0 or "".
class Fields {
public:
    explicit Fields(std::string_view body) : body_(body) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32();
    std::uint64_t u64();
    std::string_view text();
    bool ok() const noexcept { return ok_; }

private:
    template <typename T>
    T fixed();
    std::string_view body_;
    bool ok_ = true;
};

// The first whole frame in `buffer` from `offset`: its kind and body, and
// `offset` moved past it; nothing while it is incomplete, kBroken (and the
// rest of the buffer passed over) for a length out of bounds.
struct Message {
    Kind kind;
    std::string_view body;
};
std::optional<Message> next_message(std::string_view buffer, std::size_t& offset);

// The largest frame either end accepts: a name is at most a few kilobytes,
// a login a few hundred bytes.
inline constexpr std::uint32_t kMaxFrame = 1u << 20;

struct LoginMessage {
    std::uint16_t port = 0;
    // The walk's --dot-names: the helper lists names beginning with "." too.
    bool dot_names = false;
    SmbLogin login;
    std::string host;
    std::string share;
};
void put_login(std::string& out, const LoginMessage& message);
std::optional<LoginMessage> read_login(std::string_view body);

}  // namespace tavrik::smb_wire
