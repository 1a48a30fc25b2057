#include "listing/field_values.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "runtime/attribute_word.h"

namespace tavrik {

void append_time(std::string& out, Timestamp time, bool utc) {
    const auto seconds = static_cast<std::time_t>(time.seconds);
    std::tm parts{};
    const bool converted = utc ? ::gmtime_r(&seconds, &parts) != nullptr : ::localtime_r(&seconds, &parts) != nullptr;
    if (!converted) return;  // a year past what int holds: no text
    char text[64];
    const int size =
        std::snprintf(text, sizeof text, utc ? "%04lld-%02d-%02dT%02d:%02d:%02dZ" : "%04lld-%02d-%02d %02d:%02d:%02d",
                      static_cast<long long>(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min, parts.tm_sec);
    if (size > 0) out.append(text, static_cast<std::size_t>(size));
}

void append_attribute_letters(std::string& out, std::uint32_t word) {
    static constexpr struct {
        std::uint32_t bit;
        char letter;
    } kLetters[] = {{faReadOnly, 'R'}, {faHidden, 'H'},    {faSysFile, 'S'},
                    {faVolumeID, 'V'}, {faDirectory, 'D'}, {faArchive, 'A'}};
    for (const auto& letter : kLetters) out.push_back((word & letter.bit) != 0 ? letter.letter : '-');
}

char type_letter(std::uint32_t mode) noexcept {
    switch (mode & S_IFMT) {
        case S_IFREG: return 'f';
        case S_IFDIR: return 'd';
        case S_IFLNK: return 'l';
        case S_IFIFO: return 'p';
        case S_IFSOCK: return 's';
        case S_IFCHR: return 'c';
        case S_IFBLK: return 'b';
        default: return '?';
    }
}

void append_mode(std::string& out, std::uint32_t mode) {
    const char type = type_letter(mode);
    out.push_back(type == 'f' ? '-' : type);
    // Owner, group, others: read, write, and execute with its special bit.
    const struct {
        std::uint32_t read, write, execute, special;
        char set_executable, set_only;
    } kClasses[] = {{S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S'},
                    {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S'},
                    {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T'}};
    for (const auto& c : kClasses) {
        out.push_back((mode & c.read) != 0 ? 'r' : '-');
        out.push_back((mode & c.write) != 0 ? 'w' : '-');
        const bool executable = (mode & c.execute) != 0;
        if ((mode & c.special) != 0) out.push_back(executable ? c.set_executable : c.set_only);
        else out.push_back(executable ? 'x' : '-');
    }
}

std::string_view extension(std::string_view name) noexcept {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace tavrik
