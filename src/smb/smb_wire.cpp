#include "smb/smb_wire.h"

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
    const std::uint8_t kind = fields.u8();
    message.host = fields.text();
    message.share = fields.text();
    message.login.domain = fields.text();
    message.login.user = fields.text();
    message.login.password = fields.text();
    if (!fields.ok() || dot_names > 1 || kind > static_cast<std::uint8_t>(SmbLogin::Kind::kKerberos))
        return std::nullopt;
    message.dot_names = dot_names != 0;
    message.login.kind = static_cast<SmbLogin::Kind>(kind);
    return message;
}

}  // namespace tavrik::smb_wire
