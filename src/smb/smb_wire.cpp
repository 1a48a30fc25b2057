#include "smb/smb_wire.h"

#include <cerrno>
#include <cstring>

namespace tavrik::smb_wire {

Frame::Frame(std::string& out, Kind kind) : out_(out), start_(out.size()) {
    out_.append(4, '\0');
    out_.push_back(static_cast<char>(kind));
}

Frame& Frame::u8(std::uint8_t value) {
    out_.push_back(static_cast<char>(value));
    return *this;
}

Frame& Frame::u16(std::uint16_t value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

Frame& Frame::u32(std::uint32_t value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

Frame& Frame::i32(std::int32_t value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

Frame& Frame::u64(std::uint64_t value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

Frame& Frame::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    out_.append(value);
    return *this;
}

void Frame::finish() {
    const auto length = static_cast<std::uint32_t>(out_.size() - start_ - 4);
    std::memcpy(out_.data() + start_, &length, sizeof length);
}

template <typename T>
T Fields::fixed() {
    T value{};
    if (body_.size() < sizeof value) {
        ok_ = false;
        body_ = {};
        return value;
    }
    std::memcpy(&value, body_.data(), sizeof value);
    body_.remove_prefix(sizeof value);
    return value;
}

std::uint8_t Fields::u8() { return fixed<std::uint8_t>(); }
std::uint16_t Fields::u16() { return fixed<std::uint16_t>(); }
std::uint32_t Fields::u32() { return fixed<std::uint32_t>(); }
std::int32_t Fields::i32() { return fixed<std::int32_t>(); }
std::uint64_t Fields::u64() { return fixed<std::uint64_t>(); }

std::string_view Fields::text() {
    const std::uint32_t size = u32();
    if (!ok_ || body_.size() < size) {
        ok_ = false;
        body_ = {};
        return {};
    }
    const std::string_view value = body_.substr(0, size);
    body_.remove_prefix(size);
    return value;
}

std::optional<Message> next_message(std::string_view buffer, std::size_t& offset) {
    if (buffer.size() - offset < 5) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.data() + offset, sizeof length);
    // A length no message has: the stream is broken, and read as ended.
    if (length == 0 || length > kMaxFrame) {
        offset = buffer.size();
        return Message{Kind::kBroken, {}};
    }
    if (buffer.size() - offset - 4 < length) return std::nullopt;
    const Message message{static_cast<Kind>(buffer[offset + 4]), buffer.substr(offset + 5, length - 1)};
    offset += 4 + length;
    return message;
}

void put_login(std::string& out, const LoginMessage& message) {
    Frame(out, Kind::kLogin)
        .u16(message.port)
        .u8(message.dot_names ? 1 : 0)
        .u8(message.connect_early ? 1 : 0)
        .u8(static_cast<std::uint8_t>(message.login.kind))
        .text(message.host)
        .text(message.share)
        .text(message.login.domain)
        .text(message.login.user)
        .text(message.login.password)
        .finish();
}

std::optional<LoginMessage> read_login(std::string_view body) {
    Fields fields(body);
    LoginMessage message;
    message.port = fields.u16();
    const std::uint8_t dot_names = fields.u8();
    const std::uint8_t connect_early = fields.u8();
    const std::uint8_t kind = fields.u8();
    message.host = fields.text();
    message.share = fields.text();
    message.login.domain = fields.text();
    message.login.user = fields.text();
    message.login.password = fields.text();
    if (!fields.ok() || dot_names > 1 || connect_early > 1 ||
        kind > static_cast<std::uint8_t>(SmbLogin::Kind::kKerberos))
        return std::nullopt;
    message.dot_names = dot_names != 0;
    message.connect_early = connect_early != 0;
    message.login.kind = static_cast<SmbLogin::Kind>(kind);
    return message;
}

void put_list(std::string& out, const ListMessage& message) {
    Frame(out, Kind::kList).u64(message.serial).text(message.path).finish();
}

std::optional<ListMessage> read_list(std::string_view body) {
    Fields fields(body);
    ListMessage message;
    message.serial = fields.u64();
    message.path = fields.text();
    if (!fields.ok() || !fields.empty()) return std::nullopt;
    return message;
}

void put_entry(std::string& out, const EntryMessage& message) {
    Frame frame(out, Kind::kEntry);
    frame.u32(message.word).u8(message.directory ? 1 : 0).text(message.name).u64(message.size).u16(message.attributes);
    for (const ServerTime& time : {message.created, message.written, message.accessed, message.changed})
        frame.u64(static_cast<std::uint64_t>(time.seconds)).u32(time.nanoseconds);
    frame.finish();
}

std::optional<EntryMessage> read_entry(std::string_view body) {
    Fields fields(body);
    EntryMessage message;
    message.word = fields.u32();
    const std::uint8_t directory = fields.u8();
    message.name = fields.text();
    message.size = fields.u64();
    message.attributes = fields.u16();
    bool times_valid = true;
    for (ServerTime* time : {&message.created, &message.written, &message.accessed, &message.changed}) {
        time->seconds = static_cast<std::int64_t>(fields.u64());
        time->nanoseconds = fields.u32();
        if (time->nanoseconds >= 1'000'000'000) times_valid = false;
    }
    if (!fields.ok() || !fields.empty() || directory > 1 || !times_valid) return std::nullopt;
    message.directory = directory != 0;
    return message;
}

void put_end(std::string& out, const EndMessage& message) {
    Frame(out, Kind::kEnd)
        .u64(message.serial)
        .u64(message.id)
        .i32(message.open_error)
        .i32(message.read_error)
        .u32(message.took_us)
        .finish();
}

std::optional<EndMessage> read_end(std::string_view body) {
    Fields fields(body);
    EndMessage message;
    message.serial = fields.u64();
    message.id = fields.u64();
    message.open_error = fields.i32();
    message.read_error = fields.i32();
    message.took_us = fields.u32();
    if (!fields.ok() || !fields.empty() || message.open_error < 0 || message.read_error < 0) return std::nullopt;
    return message;
}

void put_fatal(std::string& out, const FatalMessage& message) {
    Frame(out, Kind::kFatal).u8(static_cast<std::uint8_t>(message.what)).text(message.detail).finish();
}

std::optional<FatalMessage> read_fatal(std::string_view body) {
    Fields fields(body);
    FatalMessage message;
    const std::uint8_t what = fields.u8();
    message.detail = fields.text();
    if (!fields.ok() || !fields.empty() || what < static_cast<std::uint8_t>(Fatal::kNoLibrary) ||
        what > static_cast<std::uint8_t>(Fatal::kNoContext))
        return std::nullopt;
    message.what = static_cast<Fatal>(what);
    return message;
}

void put_ready(std::string& out, const ReadyMessage& message) {
    Frame(out, Kind::kReady).u32(message.took_us).finish();
}

std::optional<ReadyMessage> read_ready(std::string_view body) {
    Fields fields(body);
    ReadyMessage message;
    message.took_us = fields.u32();
    if (!fields.ok() || !fields.empty()) return std::nullopt;
    return message;
}

bool is_entry_name(std::string_view name) noexcept {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

void AnswerReader::append(std::string_view bytes) {
    // What was decoded is kept only from its first unread byte on.
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > (1u << 20)) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

AnswerReader::Answer AnswerReader::broken() {
    broken_ = true;
    std::string().swap(buffer_);
    offset_ = 0;
    return Answer{};
}

std::optional<AnswerReader::Answer> AnswerReader::next() {
    if (broken_) return Answer{};
    for (;;) {
        const std::optional<Message> message = next_message(buffer_, offset_);
        if (!message) return std::nullopt;
        Answer answer;
        // A helper's login comes before any of its answers, and once.
        const bool first = !answered_;
        answered_ = true;
        switch (message->kind) {
            case Kind::kReady: {
                const std::optional<ReadyMessage> ready = read_ready(message->body);
                if (!ready || !first) return broken();
                answer.kind = Answer::Kind::kReady;
                answer.ready = *ready;
                return answer;
            }
            case Kind::kEntry: {
                const std::optional<EntryMessage> entry = read_entry(message->body);
                if (!entry || expected_.empty()) return broken();
                if (failure_ != 0) continue;  // the folder has failed: its end is all that counts
                if (!is_entry_name(entry->name)) {
                    failure_ = EBADMSG;
                    continue;
                }
                if (++entries_ > max_listing_) {
                    // A listing this long may never end: the folder fails
                    // now, and nothing more is read from this helper.
                    answer.kind = Answer::Kind::kEnd;
                    answer.end.serial = expected_.front();
                    answer.end.open_error = EOVERFLOW;
                    expected_.clear();
                    broken_ = true;
                    std::string().swap(buffer_);
                    offset_ = 0;
                    return answer;
                }
                answer.kind = Answer::Kind::kEntry;
                answer.entry = *entry;
                return answer;
            }
            case Kind::kEnd: {
                const std::optional<EndMessage> end = read_end(message->body);
                if (!end || expected_.empty() || expected_.front() != end->serial) return broken();
                expected_.pop_front();
                answer.kind = Answer::Kind::kEnd;
                answer.end = *end;
                if (failure_ != 0) answer.end.open_error = failure_;
                entries_ = 0;
                failure_ = 0;
                return answer;
            }
            case Kind::kFatal: {
                const std::optional<FatalMessage> fatal = read_fatal(message->body);
                if (!fatal) return broken();
                answer.kind = Answer::Kind::kFatal;
                answer.fatal = *fatal;
                // Nothing follows a fatal message; its detail stays readable
                // until the next append.
                broken_ = true;
                return answer;
            }
            default: return broken();
        }
    }
}

}  // namespace tavrik::smb_wire
