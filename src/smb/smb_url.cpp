#include "smb/smb_url.h"

namespace tavrik {
namespace {

constexpr std::string_view kScheme = "smb://";

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool unreserved(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_escaped(std::string& out, std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_smb_path(std::string_view path) noexcept {
    if (path.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

std::optional<SmbUrl> parse_smb_url(std::string_view text) {
    if (!is_smb_path(text)) return std::nullopt;
    text.remove_prefix(kScheme.size());
    // No "/" at all: the host itself, as with "smb://HOST/".
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);

    SmbUrl url;
    // The user part ends at the last "@": a user name may hold one.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (const std::size_t semicolon = user.find(';'); semicolon != std::string_view::npos) {
            url.domain = percent_decoded(user.substr(0, semicolon));
            user.remove_prefix(semicolon + 1);
        }
        url.user = percent_decoded(user);
    }
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::optional<std::uint16_t> port = parse_port(authority.substr(colon + 1));
        if (!port) return std::nullopt;
        url.port = *port;
        authority = authority.substr(0, colon);
    }
    url.host = percent_decoded(authority);

    // Empty components ("a//b", a trailing "/") name nothing of their own.
    std::string path;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (part.empty()) continue;
        if (first) {
            url.share = percent_decoded(part);
            first = false;
        } else {
            if (!path.empty()) path.push_back('/');
            path += percent_decoded(part);
        }
    }
    url.path = std::move(path);
    if (url.host.empty()) return std::nullopt;
    return url;
}

std::string smb_client_url(const std::string& host, const std::string& share, std::string_view path) {
    std::string url(kScheme);
    append_escaped(url, host);
    url.push_back('/');
    append_escaped(url, share);
    while (!path.empty()) {
        const std::size_t end = path.find('/');
        url.push_back('/');
        append_escaped(url, path.substr(0, end));
        path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    }
    return url;
}

}  // namespace tavrik
