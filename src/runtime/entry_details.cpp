#include "runtime/entry_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrik {
namespace {

Timestamp timestamp_of(const struct statx_timestamp& t) noexcept { return {t.tv_sec, t.tv_nsec}; }

// Errors of a status through a link that say its target is not there.
bool target_missing(int err) noexcept { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

// A link's text, which may be as long as the system allows a path.
std::string read_link(int dir_fd, const char* name) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(dir_fd, name, text.data(), text.size());
        if (got < 0) return {};
        if (static_cast<std::size_t>(got) < text.size()) {
            text.resize(static_cast<std::size_t>(got));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace

int read_entry_details(int dir_fd, const char* name, bool link, DetailsWanted wanted, EntryDetails& out) {
    const unsigned mask = STATX_BASIC_STATS | (wanted.birth ? STATX_BTIME : 0u);
    struct statx st {};
    // No automount: a status must not mount a file system on the way.
    if (::statx(dir_fd, name, AT_NO_AUTOMOUNT, mask, &st) != 0) {
        const int err = errno;
        if (!link || !target_missing(err)) return err;
        if (::statx(dir_fd, name, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, mask, &st) != 0) return errno;
    }
    out.known = true;
    out.size = st.stx_size;
    out.inode = st.stx_ino;
    out.links = st.stx_nlink;
    out.uid = st.stx_uid;
    out.gid = st.stx_gid;
    out.mode = st.stx_mode;
    out.mtime = timestamp_of(st.stx_mtime);
    out.atime = timestamp_of(st.stx_atime);
    out.ctime = timestamp_of(st.stx_ctime);
    out.has_btime = (st.stx_mask & STATX_BTIME) != 0;
    out.btime = out.has_btime ? timestamp_of(st.stx_btime) : Timestamp{};
    if (wanted.target && link) out.target = read_link(dir_fd, name);
    return 0;
}

}  // namespace tavrik
