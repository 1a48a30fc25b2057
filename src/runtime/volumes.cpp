/*
 * Lists the mounted file systems on which a user may keep files, and finds the one that holds a
 * given path. mounted_volumes() runs the whole chain: it reads the kernel's mount table, has
 * parse_mountinfo() turn it into classified, filtered and sorted volumes, drops mount points that
 * are not reachable directories, and adds labels last. The parsing and naming functions work only
 * on their arguments, while the label lookup and the final check consult the file system.
 */
#include "runtime/volumes.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace tavrik {
namespace {

// File systems that hold no files of the user's: the kernel's views of
// itself, device nodes, control files and the automounter's triggers.
constexpr std::string_view kPseudoTypes[] = {
    "proc",        "sysfs",     "cgroup",  "cgroup2",    "devpts",    "devtmpfs", "mqueue",     "securityfs",
    "pstore",      "bpf",       "tracefs", "debugfs",    "configfs",  "fusectl",  "hugetlbfs",  "autofs",
    "binfmt_misc", "efivarfs",  "nsfs",    "rpc_pipefs", "selinuxfs", "smackfs",  "apparmorfs", "fuse.gvfsd-fuse",
    "fuse.portal", "fuse.lxcfs"};

// Types are compared whole, so a network file system missing from this list is classed as Fixed by
// kind_of().
constexpr std::string_view kNetworkTypes[] = {"nfs", "nfs4", "cifs",      "smb3",       "smbfs",
                                              "afs", "ceph", "glusterfs", "fuse.sshfs", "fuse.glusterfs"};

constexpr std::string_view kRamTypes[] = {"tmpfs", "ramfs", "rootfs"};

// Where a RAM file system is somebody's scratch space rather than the
// system's own (/dev/shm, /run, /sys/fs/cgroup ...).
constexpr std::string_view kRamPlaces[] = {"/tmp", "/var/tmp", "/mnt", "/media", "/home"};

template <std::size_t N>
bool one_of(const std::string_view (&list)[N], std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Matches whole path components: "/mnt" covers "/mnt" and "/mnt/a" but not "/mnt2". The root needs
// its own case, since in "/home" the character after "/" is "h" and not a slash. `dir` is
// otherwise expected without a slash at its end.
bool is_under(std::string_view path, std::string_view dir) {
    if (dir == "/") return !path.empty() && path.front() == '/';
    return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The mount table writes space, tab, newline and backslash as "\ooo".
std::string unescape_octal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits
            // after it is copied as it stands.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The fields are views into `line`, and a run of spaces yields no empty field. Splitting has to
// come before unescaping, or a mount point with a space in its name would fall into two fields.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos == line.size()) break;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// One mountinfo line: "id parent major:minor root mount-point options
// [optional fields...] - type source super-options".
bool parse_line(std::string_view line, Volume& volume) {
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.size() < 6) return false;
    // The number of optional fields varies, so type and source are found from the dash. The search
    // starts after the six fixed fields, where a mount point named "-" cannot be taken for it. The
    // size check above keeps begin() + 6 within the vector.
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || std::distance(dash, fields.end()) < 3) return false;
    volume.device = std::string(fields[2]);
    volume.mount_path = unescape_octal(fields[4]);
    volume.fs_type = unescape_octal(*(dash + 1));
    volume.source = unescape_octal(*(dash + 2));
    return !volume.mount_path.empty() && volume.mount_path.front() == '/';
}

VolumeKind kind_of(std::string_view type) {
    if (one_of(kNetworkTypes, type)) return VolumeKind::Network;
    if (one_of(kRamTypes, type)) return VolumeKind::Ram;
    if (type == "iso9660" || type == "udf") return VolumeKind::Optical;
    return VolumeKind::Fixed;
}

// Relies on `kind` being set already. A tmpfs on "/run" is dropped, while one on "/tmp" or
// "/home/a/scratch" is kept.
bool holds_user_files(const Volume& volume) {
    if (one_of(kPseudoTypes, volume.fs_type)) return false;
    // Every snap package is a squashfs image of its own under /snap.
    if (volume.fs_type == "squashfs" && is_under(volume.mount_path, "/snap")) return false;
    if (volume.kind == VolumeKind::Ram) {
        if (volume.mount_path == "/") return true;  // a live system runs from RAM
        return std::any_of(std::begin(kRamPlaces), std::end(kRamPlaces),
                           [&](std::string_view place) { return is_under(volume.mount_path, place); });
    }
    return true;
}

// Returns -1 for a character that is not a hex digit, which lets callers test and convert with the
// same function.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct CloseDir {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Falls back to the path as given when it cannot be resolved, for instance because nothing exists
// there. The buffer realpath() allocates is released with free().
std::string canonical_or_same(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

std::vector<Volume> parse_mountinfo(std::string_view text) {
    std::vector<Volume> volumes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        Volume volume;
        if (parse_line(text.substr(pos, end - pos), volume)) {
            volume.kind = kind_of(volume.fs_type);
            // A later mount on the same path hides the earlier one, whatever it is.
            std::erase_if(volumes, [&](const Volume& v) { return v.mount_path == volume.mount_path; });
            volumes.push_back(std::move(volume));
        }
        // For a last line without a newline, `end` is the text's size, so this steps past it and
        // ends the loop.
        pos = end + 1;
    }
    // Filtering waits until all lines are read, because a mount that is itself unwanted still
    // hides what lies under it. With ext4 and then autofs on "/data", the autofs entry first
    // displaces the ext4 one and is then dropped, so "/data" is not listed.
    std::erase_if(volumes, [](const Volume& v) { return !holds_user_files(v); });
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const Volume& a, const Volume& b) { return a.mount_path < b.mount_path; });
    return volumes;
}

std::string volume_display_name(const Volume& volume) {
    std::string text = volume.mount_path;
    if (volume.kind == VolumeKind::Network) {
        if (!volume.source.empty()) text += " " + volume.source;
    } else if (!volume.label.empty()) {
        text += " [" + volume.label + "]";
    }
    return text;
}

// The longest matching mount path wins: with "/" and "/home" mounted, "/home/a" belongs to
// "/home". The comparison is on text alone, so symbolic links in `path` are not followed. Returns
// -1 when no volume matches; an index holds only for the vector it came from.
int volume_index_of(const std::vector<Volume>& volumes, std::string_view path) {
    int best = -1;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string& mount = volumes[i].mount_path;
        if (is_under(path, mount) && (best < 0 || mount.size() > best_length)) {
            best = static_cast<int>(i);
            best_length = mount.size();
        }
    }
    return best;
}

std::string decode_label_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex_value(name[i + 2]) >= 0 &&
            hex_value(name[i + 3]) >= 0) {
            // "My\x20Disk" becomes "My Disk", as 2*16 + 0 = 32. An incomplete escape is copied
            // unchanged.
            out.push_back(static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Maps each resolved device path to its decoded label. If two links lead to one device, emplace()
// keeps the first one read. A directory that cannot be opened gives an empty map, and links that
// do not resolve are skipped.
std::map<std::string, std::string> read_volume_labels(const std::string& by_label_dir) {
    std::map<std::string, std::string> labels;
    std::unique_ptr<DIR, CloseDir> dir(::opendir(by_label_dir.c_str()));
    if (!dir) return labels;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::unique_ptr<char, decltype(&::free)> device(
            ::realpath((by_label_dir + "/" + std::string(name)).c_str(), nullptr), &::free);
        if (device) labels.emplace(device.get(), decode_label_name(name));
    }
    return labels;
}

void attach_labels(std::vector<Volume>& volumes, const std::map<std::string, std::string>& labels) {
    for (Volume& volume : volumes) {
        // The kind is tested as well as the slash because a network source such as "//host/share"
        // also begins with one. Sources that are mere names, such as "tmpfs", have no device to
        // look up.
        if (volume.kind == VolumeKind::Network || volume.source.empty() || volume.source.front() != '/') continue;
        // Both sides are resolved, so a source that is itself a link, such as one under
        // /dev/mapper, still meets the key made from its label's link.
        if (const auto found = labels.find(canonical_or_same(volume.source)); found != labels.end())
            volume.label = found->second;
    }
}

std::vector<Volume> mounted_volumes() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<Volume> volumes = parse_mountinfo(text.str());
    // A single file can be a mount point too, as with bind mounts, and is no place to list. Mount
    // points that stat() cannot reach are dropped as well.
    std::erase_if(volumes, [](const Volume& v) {
        struct stat st {};
        return ::stat(v.mount_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    });
    attach_labels(volumes, read_volume_labels());
    return volumes;
}

}  // namespace tavrik
