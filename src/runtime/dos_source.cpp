/*
 * Decides which extended attribute, if any, holds the DOS attributes on a directory's file system.
 * The path and descriptor lookups both take the type from the system and pass it to decide(),
 * which tries reading the NTFS attribute where the type alone cannot settle it;
 * choose_dos_source() then maps the outcome. The cache methods key these lookups by device.
 */
#include "runtime/dos_source.h"

#include <sys/statfs.h>
#include <sys/xattr.h>

#include <array>

namespace tavrik {
namespace {

// statfs f_type values (linux/magic.h, and the NTFS drivers' own).
constexpr std::int64_t kFuseMagic = 0x65735546;
constexpr std::int64_t kNtfs3Magic = 0x7366746e;    // "ntfs", the ntfs3 driver
constexpr std::int64_t kOldNtfsMagic = 0x5346544e;  // "NTFS", the old read-only driver
constexpr std::int64_t kCifsMagic = 0xFF534D42;
constexpr std::int64_t kSmb2Magic = 0xFE534D42;
constexpr std::int64_t kProcMagic = 0x9fa0;
constexpr std::int64_t kSysfsMagic = 0x62656572;
constexpr std::int64_t kCgroupMagic = 0x27e0eb;
constexpr std::int64_t kCgroup2Magic = 0x63677270;
constexpr std::int64_t kDevptsMagic = 0x1cd1;

constexpr const char* kNtfsAttribute = "system.ntfs_attrib";

// f_type is a signed word on some ABIs; the magics are 32-bit patterns.
std::int64_t magic_of(const struct statfs& st) noexcept {
    // Going through 32 unsigned bits undoes sign extension: 0xFF534D42 held as a negative word
    // would otherwise never equal kCifsMagic.
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(st.f_type));
}

template <typename Probe>
DosSource decide(std::int64_t fs_type, Probe answers_ntfs_attrib) noexcept {
    // The && keeps the attribute read from running on types that need no probe.
    return choose_dos_source(fs_type, dos_source_needs_probe(fs_type) && answers_ntfs_attrib());
}

}  // namespace

const char* dos_source_attribute(DosSource source) noexcept {
    switch (source) {
        case DosSource::kNtfs: return kNtfsAttribute;
        case DosSource::kSmbClient: return "user.cifs.dosattrib";
        case DosSource::kSamba: return "user.DOSATTRIB";
        case DosSource::kNone: break;
    }
    // kNone ends here, so callers must check for null before using the name.
    return nullptr;
}

bool dos_source_needs_probe(std::int64_t fs_type) noexcept {
    // FUSE carries every kind of file system; only ntfs-3g answers there.
    return fs_type == kFuseMagic || fs_type == kNtfs3Magic || fs_type == kOldNtfsMagic;
}

DosSource choose_dos_source(std::int64_t fs_type, bool answers_ntfs_attrib) noexcept {
    // A FUSE mount that does not answer goes on to the default below and becomes kSamba.
    if (answers_ntfs_attrib && dos_source_needs_probe(fs_type)) return DosSource::kNtfs;
    switch (fs_type) {
        case kCifsMagic:
        case kSmb2Magic: return DosSource::kSmbClient;
        case kProcMagic:
        case kSysfsMagic:
        case kCgroupMagic:
        case kCgroup2Magic:
        case kDevptsMagic: return DosSource::kNone;
        default: return DosSource::kSamba;
    }
}

DosSource dos_source_of_directory(const std::string& directory) noexcept {
    const char* const path = directory.empty() ? "/" : directory.c_str();
    struct statfs st {};
    // A failed statfs gives the same answer as a file system type that choose_dos_source() does
    // not list.
    if (::statfs(path, &st) != 0) return DosSource::kSamba;
    return decide(magic_of(st), [path] {
        std::array<char, 4> word{};
        // Only a value of exactly four bytes counts: a longer one makes getxattr fail with ERANGE,
        // and a shorter one returns its own length.
        return ::getxattr(path, kNtfsAttribute, word.data(), word.size()) == 4;
    });
}

DosSource dos_source_of_fd(int fd) noexcept {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return DosSource::kSamba;
    return decide(magic_of(st), [fd] {
        std::array<char, 4> word{};
        return ::fgetxattr(fd, kNtfsAttribute, word.data(), word.size()) == 4;
    });
}

DosSource DosSourceCache::source_of(dev_t device, const std::string& directory) {
    return known_.of(device, [&directory] { return dos_source_of_directory(directory); });
}

DosSource DosSourceCache::source_of_fd(dev_t device, int fd) {
    return known_.of(device, [fd] { return dos_source_of_fd(fd); });
}

}  // namespace tavrik
