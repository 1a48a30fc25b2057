// The messages between a share's walk and its helper processes, over a
// stream socket: each a frame of a 4-byte length (of what follows), a kind
// byte, and the kind's fields in host byte order (both ends are the same
// machine and build). Strings are a 4-byte length and their bytes. Every
// message has its encoder and decoder here, and nowhere else are frames
// packed or unpacked.
//
// To the helper: one kLogin first, then kList requests, each answered by
// that folder's kEntry records, in the server's order, and its kEnd. From
// the helper, kFatal instead when it cannot list at all (no library, or
// one that will not start). A helper told to log in at once says first,
// with kReady, how long its login took, when it succeeded.
//
// The walk's side does not trust what it reads (AnswerReader): a frame that
// cannot be decoded, comes out of order or is of a kind a helper never
// sends ends that helper; a name no folder can hold fails its folder with
// EBADMSG; a folder of more than kMaxListing entries fails with EOVERFLOW,
// so that a helper that never ends a listing costs bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "smb/smb_login.h"

namespace tavrik::smb_wire {

enum class Kind : std::uint8_t {
    kBroken = 0,  // not sent: a frame whose length no message has
    kLogin = 1,   // port, dot names (0/1), login kind, host, share, domain, user, password
    kList,        // job, path below the share
    kEntry,       // word, directory (0/1), name, size, attributes, 4 times (creation, write, access, change)
    kEnd,         // job, the folder's file id, open errno, read errno, the listing's time
    kFatal,       // what (Fatal), detail text
    kReady,       // the early login's time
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
    // Every field read: a body longer than its kind's is no such message.
    bool empty() const noexcept { return body_.empty(); }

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
    // Log in at once rather than with the first listing: for a helper that
    // will wait for its first folder while another lists the root.
    bool connect_early = false;
    SmbLogin login;
    std::string host;
    std::string share;
};
void put_login(std::string& out, const LoginMessage& message);
std::optional<LoginMessage> read_login(std::string_view body);

struct ListMessage {
    std::uint64_t serial = 0;  // the walk's number for the request, echoed by its kEnd
    std::string_view path;     // below the share
};
void put_list(std::string& out, const ListMessage& message);
std::optional<ListMessage> read_list(std::string_view body);

// A time as the server gives it (0 seconds, 0 nanoseconds: none given).
struct ServerTime {
    std::int64_t seconds = 0;  // since 1970-01-01 UTC
    std::uint32_t nanoseconds = 0;
    bool operator==(const ServerTime&) const = default;
};

struct EntryMessage {
    std::uint32_t word = 0;  // the server's six low bits, Hidden for a dot-name
    bool directory = false;  // from the entry itself
    std::string_view name;   // the server's bytes
    // What the same listing says of the entry, for the lister's fields:
    // no request per entry.
    std::uint64_t size = 0;
    std::uint16_t attributes = 0;  // all the server's attribute bits
    ServerTime created, written, accessed, changed;
};
void put_entry(std::string& out, const EntryMessage& message);
std::optional<EntryMessage> read_entry(std::string_view body);

struct EndMessage {
    std::uint64_t serial = 0;
    std::uint64_t id = 0;  // the folder's own file id (0: none given)
    int open_error = 0;    // errno: the folder could not be listed at all
    int read_error = 0;    // errno: the listing ended part-way
    // How long the helper waited for the server on this folder, in
    // microseconds (at most 2^32 - 1): its pace, without the helper's own
    // start or the requests queued before it.
    std::uint32_t took_us = 0;
};
void put_end(std::string& out, const EndMessage& message);
std::optional<EndMessage> read_end(std::string_view body);

struct FatalMessage {
    Fatal what = Fatal::kNoLibrary;
    std::string_view detail;  // the library's own words, or ""
};
void put_fatal(std::string& out, const FatalMessage& message);
std::optional<FatalMessage> read_fatal(std::string_view body);

struct ReadyMessage {
    // How long the early login took, in microseconds (at most 2^32 - 1):
    // some ten round trips, the first word of the server's pace.
    std::uint32_t took_us = 0;
};
void put_ready(std::string& out, const ReadyMessage& message);
std::optional<ReadyMessage> read_ready(std::string_view body);

// Whether a folder can hold an entry of this name: not empty, "." or "..",
// and no "/", NUL, CR or LF (which would also break the listing's lines).
bool is_entry_name(std::string_view name) noexcept;

// Entries of one folder at most: eight times a folder of a million files,
// some hundreds of megabytes of records.
inline constexpr std::size_t kMaxListing = std::size_t{1} << 23;

// One helper's answers, decoded and checked, from the bytes read from its
// socket. expect() is told of each request as it is sent; next() then gives
// its entries and its end, in that order.
class AnswerReader {
public:
    struct Answer {
        enum class Kind : std::uint8_t {
            kEntry,   // one entry of the folder first expected (`entry`)
            kEnd,     // that folder's end (`end`), with its failure if it had one
            kFatal,   // the helper cannot list at all (`fatal`)
            kReady,   // the helper has logged in (`ready`); only before all else
            kBroken,  // nothing more can be read from this helper
        };
        Kind kind = Kind::kBroken;
        EntryMessage entry;
        EndMessage end;
        FatalMessage fatal;
        ReadyMessage ready;
    };

    explicit AnswerReader(std::size_t max_listing = kMaxListing) : max_listing_(max_listing) {}

    void expect(std::uint64_t serial) { expected_.push_back(serial); }
    // Bytes as read; the views of answers given before may then dangle.
    void append(std::string_view bytes);
    // The next answer, or nothing until more bytes come. After kBroken,
    // kBroken again.
    std::optional<Answer> next();

private:
    Answer broken();

    const std::size_t max_listing_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::deque<std::uint64_t> expected_;
    std::size_t entries_ = 0;  // of the folder first expected
    int failure_ = 0;          // that folder's, found in its entries
    bool answered_ = false;    // something other than kReady has come
    bool broken_ = false;
};

}  // namespace tavrik::smb_wire
