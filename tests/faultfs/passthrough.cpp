/*
 * Serves a FUSE mount by repeating requests on a source directory, with counts, injected errors
 * and delays added on the way. A typical handler turns its node into a path relative to
 * g_source_fd through g_nodes, builds a Call, which counts the request and picks a rule's error,
 * makes the system call, and answers through Call::finish(). The system call runs in the handler
 * itself; only the answer may go to g_replies and leave later from another thread, so reply
 * closures own copies of what they send. Open directories are read once into g_directories and
 * served from there.
 */
#include "passthrough.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "node_table.h"

namespace faultfs {

Options g_options;
std::string g_source;
int g_source_fd = -1;
ReplyQueue* g_replies = nullptr;
std::atomic<unsigned long long> g_counts[kOpCount];

namespace {

using Clock = ReplyQueue::Clock;

NodeTable g_nodes;

// A copy of what fs_readdir needs from a dirent, since the record readdir() returns may be
// overwritten by the next call.
struct Entry {
    std::string name;
    ino_t ino;
    unsigned char type;
};
// The entries of an open directory: "." and ".." first, as the source gave
// them. Kept here (not only through the kernel's handle), so that none is
// lost when the mount goes while directories are open.
struct Directories {
    std::mutex mutex;
    // Keyed by the number kept in fi->fh. A list is filled before it goes in and not changed
    // afterwards, so the mutex guards the map and `next`, not the contents of the lists.
    std::unordered_map<std::uint64_t, std::unique_ptr<std::vector<Entry>>> open;
    std::uint64_t next = 1;
} g_directories;

// Absolute, for the calls that have no *at form (the xattr calls).
std::string full(const std::string& relative) {
    // With a source of "/data", "." gives "/data" and "a/b" gives "/data/a/b". An empty source
    // gives "/" and "/a/b".
    if (relative == ".") return g_source.empty() ? "/" : g_source;
    return g_source + "/" + relative;
}

// One request: counted on arrival, failed by the first rule for its op and
// path (readdir's rules apply where its entries are served), answered
// through finish() after its delay.
class Call {
public:
    Call(fuse_req_t req, Op op, const std::string& path) : req_(req), op_(op), arrived_(Clock::now()) {
        // Relaxed order is enough: a counter stands alone and publishes no other data.
        g_counts[static_cast<std::size_t>(op)].fetch_add(1, std::memory_order_relaxed);
        if (op == Op::readdir) return;
        // The first rule that matches decides, even when it lets this call pass; later rules are
        // not tried. With `after` = 2, the matching writes see the counts 0, 1, 2, 3, and only the
        // third one gets the error.
        for (const FailRule& rule : g_options.rules)
            if (rule.op == op && rule_matches(rule, path)) {
                // A write rule with AFTER fails one write only.
                if (!rule.writes_seen || rule.writes_seen->fetch_add(1) == rule.after) error_ = rule.error;
                break;
            }
    }

    fuse_req_t req() const { return req_; }
    // The errno a rule gives this call, 0 when none does.
    int rule_error() const { return error_; }

    // `reply` must own all it uses: when delayed, it runs on the queue's thread after the handler
    // has returned and this Call is gone. The delay counts from arrived_, so with a worker free, a
    // 1 ms system call under a 5 ms delay is still answered 5 ms after arrival, not 6.
    void finish(std::function<void()> reply) const {
        // g_replies starts out null and is used only when there is a delay that covers this op.
        // Other replies go out on the calling thread before finish() returns.
        if (g_options.delay_us != 0 && g_options.delayed[static_cast<std::size_t>(op_)])
            g_replies->send(arrived_, std::move(reply));
        else reply();
    }
    void fail(int error) const {
        // A local copy, because capturing req_ would capture `this`, and the Call does not outlive
        // its handler.
        fuse_req_t req = req_;
        finish([req, error] { fuse_reply_err(req, error); });
    }
    // fuse_reply_err(0) is the plain "done" of calls that return nothing.
    void done_or_errno(int status) const { fail(status < 0 ? errno : 0); }

private:
    fuse_req_t req_;
    Op op_;
    Clock::time_point arrived_;
    int error_ = 0;
};

// The path of `node`, or an answer of ESTALE for a node no longer known.
std::optional<std::string> path_or_stale(fuse_req_t req, fuse_ino_t node) {
    // The ESTALE answer goes straight out, neither counted nor delayed, as no Call exists yet. The
    // request is then finished, so a caller that gets no path must return without answering again.
    std::optional<std::string> path = g_nodes.path(node);
    if (!path) fuse_reply_err(req, ESTALE);
    return path;
}

fuse_entry_param entry_of(const std::string& path, const struct stat& st) {
    fuse_entry_param e{};
    // The kernel counts one lookup for each entry it is sent and hands the counts back through
    // forget, so this is to run once for each entry reply.
    e.ino = g_nodes.remember(path);
    e.attr = st;
    // With both timeouts at 0 the kernel trusts neither the name nor the attributes for later
    // calls. It asks again, and so repeated stats reach the counters and the rules.
    e.attr_timeout = 0;
    e.entry_timeout = 0;
    return e;
}

// The entry at `path` once made or found: its status, or the call's errno.
void reply_entry_at(const Call& call, const std::string& path) {
    struct stat st {};
    // Links are not followed: the kernel must see a symlink as one, and resolves it itself through
    // fs_readlink.
    if (::fstatat(g_source_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return call.fail(errno);
    const fuse_entry_param e = entry_of(path, st);
    fuse_req_t req = call.req();
    call.finish([req, e] { fuse_reply_entry(req, &e); });
}

// Lookups count (and fail) as getattr: they are the getattr of a name.
void fs_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const auto dir = path_or_stale(req, parent);
    if (!dir) return;
    const std::string path = child_path(*dir, name);
    const Call call(req, Op::getattr, path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    reply_entry_at(call, path);
}

void fs_forget(fuse_req_t req, fuse_ino_t node, uint64_t lookups) {
    // A forget takes no answer; fuse_reply_none only frees the request. No Call is made, so
    // forgets are not counted and no rule applies to them.
    g_nodes.forget(node, lookups);
    fuse_reply_none(req);
}

void fs_forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) g_nodes.forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void fs_getattr(fuse_req_t req, fuse_ino_t node, fuse_file_info*) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::getattr, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    struct stat st {};
    if (::fstatat(g_source_fd, path->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return call.fail(errno);
    call.finish([req, st] { fuse_reply_attr(req, &st, 0); });
}

timespec time_to_set(int to_set, int set_flag, int now_flag, const timespec& given) {
    // The "now" flag is tested first because it can come together with the plain set flag, and
    // then the given time must not be used. UTIME_OMIT leaves a time as it is, so setting only
    // mtime keeps atime.
    if ((to_set & now_flag) != 0) return {0, UTIME_NOW};
    if ((to_set & set_flag) != 0) return given;
    return {0, UTIME_OMIT};
}

// One call that changes status: counted as the first of truncate, chmod,
// chown and utimens that it does.
void fs_setattr(fuse_req_t req, fuse_ino_t node, struct stat* attr, int to_set, fuse_file_info* fi) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    // One request may carry several changes but gets one Call. A new size together with a new
    // mtime counts as truncate, and a utimens rule does not see it, yet both changes are made
    // below.
    const Op op = (to_set & FUSE_SET_ATTR_SIZE) != 0                        ? Op::truncate
                  : (to_set & FUSE_SET_ATTR_MODE) != 0                      ? Op::chmod
                  : (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0 ? Op::chown
                                                                            : Op::utimens;
    const Call call(req, op, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const char* at = path->c_str();
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        // An open file is cut through its own descriptor; without one the path is used, in full,
        // as truncate has no *at form. Each step that fails ends the request, and the steps before
        // it stay done.
        const int status = fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), attr->st_size)
                                         : ::truncate(full(*path).c_str(), attr->st_size);
        if (status != 0) return call.fail(errno);
    }
    if ((to_set & FUSE_SET_ATTR_MODE) != 0 && ::fchmodat(g_source_fd, at, attr->st_mode, 0) != 0)
        return call.fail(errno);
    if ((to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
        // An id of -1 tells fchownat to leave that one unchanged, so a request for the group alone
        // keeps the owner.
        const uid_t uid = (to_set & FUSE_SET_ATTR_UID) != 0 ? attr->st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (to_set & FUSE_SET_ATTR_GID) != 0 ? attr->st_gid : static_cast<gid_t>(-1);
        if (::fchownat(g_source_fd, at, uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return call.fail(errno);
    }
    if ((to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW)) !=
        0) {
        // The times are set after the truncate, which changes mtime itself and would otherwise
        // overwrite the time asked for.
        const timespec times[2] = {time_to_set(to_set, FUSE_SET_ATTR_ATIME, FUSE_SET_ATTR_ATIME_NOW, attr->st_atim),
                                   time_to_set(to_set, FUSE_SET_ATTR_MTIME, FUSE_SET_ATTR_MTIME_NOW, attr->st_mtim)};
        if (::utimensat(g_source_fd, at, times, AT_SYMLINK_NOFOLLOW) != 0) return call.fail(errno);
    }
    struct stat st {};
    // The reply has to carry the attributes as they are after all the changes, so they are read
    // afresh.
    if (::fstatat(g_source_fd, at, &st, AT_SYMLINK_NOFOLLOW) != 0) return call.fail(errno);
    call.finish([req, st] { fuse_reply_attr(req, &st, 0); });
}

void fs_readlink(fuse_req_t req, fuse_ino_t node) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::readlink, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    std::string target(PATH_MAX, '\0');
    // readlinkat writes no terminating NUL and returns the length. The resize cuts the string to
    // it, and c_str() then ends where the target ends.
    const ssize_t n = ::readlinkat(g_source_fd, path->c_str(), target.data(), target.size() - 1);
    if (n < 0) return call.fail(errno);
    target.resize(static_cast<std::size_t>(n));
    call.finish([req, target] { fuse_reply_readlink(req, target.c_str()); });
}

// The calls that make an entry in a directory and answer with it.
template <typename Make>
void make_entry(fuse_req_t req, fuse_ino_t parent, const char* name, Op op, Make make) {
    const auto dir = path_or_stale(req, parent);
    if (!dir) return;
    const std::string path = child_path(*dir, name);
    const Call call(req, op, path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    g_nodes.removed(path);  // whatever had the name before is not this
    // `make` runs at once and reports like a system call: 0, or another value with errno set. The
    // lambdas passed in may therefore refer to their caller's locals, unlike the reply closures.
    if (make(path) != 0) return call.fail(errno);
    reply_entry_at(call, path);
}

void fs_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    make_entry(req, parent, name, Op::mkdir,
               [mode](const std::string& path) { return ::mkdirat(g_source_fd, path.c_str(), mode); });
}

void fs_symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    make_entry(req, parent, name, Op::symlink,
               [target](const std::string& path) { return ::symlinkat(target, g_source_fd, path.c_str()); });
}

void fs_link(fuse_req_t req, fuse_ino_t node, fuse_ino_t new_parent, const char* new_name) {
    const auto from = path_or_stale(req, node);
    if (!from) return;
    make_entry(req, new_parent, new_name, Op::link, [&from](const std::string& path) {
        // With flags of 0, linking a symlink gives the symlink itself a second name, not its
        // target.
        return ::linkat(g_source_fd, from->c_str(), g_source_fd, path.c_str(), 0);
    });
}

void remove_entry(fuse_req_t req, fuse_ino_t parent, const char* name, Op op, int flags) {
    const auto dir = path_or_stale(req, parent);
    if (!dir) return;
    const std::string path = child_path(*dir, name);
    const Call call(req, op, path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const int status = ::unlinkat(g_source_fd, path.c_str(), flags);
    // The table changes only after the source did, and before the reply goes out. On failure
    // nothing runs between unlinkat and done_or_errno, which still has to read errno.
    if (status == 0) g_nodes.removed(path);
    call.done_or_errno(status);
}

void fs_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) { remove_entry(req, parent, name, Op::unlink, 0); }
void fs_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_entry(req, parent, name, Op::rmdir, AT_REMOVEDIR);
}

void fs_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
               unsigned int flags) {
    const auto dir = path_or_stale(req, parent);
    if (!dir) return;
    // Looked up only once the first node is known: path_or_stale answers the request itself, and
    // two stale nodes would otherwise bring two answers.
    const auto new_dir = path_or_stale(req, new_parent);
    if (!new_dir) return;
    const std::string from = child_path(*dir, name);
    const std::string to = child_path(*new_dir, new_name);
    // Rules are matched against the old path only; the new one plays no part.
    const Call call(req, Op::rename, from);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    // renameat takes no flags, so a request such as "do not replace" is refused rather than
    // carried out as a plain rename.
    if (flags != 0) return call.fail(EINVAL);
    const int status = ::renameat(g_source_fd, from.c_str(), g_source_fd, to.c_str());
    if (status == 0) g_nodes.moved(from, to);
    call.done_or_errno(status);
}

void reply_opened(const Call& call, int fd, fuse_file_info* fi) {
    fi->fh = static_cast<std::uint64_t>(fd);
    // Direct I/O keeps the kernel's page cache out of the way, so the reads and writes of a
    // program arrive here, to be counted and failed, instead of being met from memory.
    fi->direct_io = 1;
    fuse_req_t req = call.req();
    // A copy of *fi, since the reply may run when the handler's argument is no longer valid.
    call.finish([req, opened = *fi] { fuse_reply_open(req, &opened); });
}

void fs_open(fuse_req_t req, fuse_ino_t node, fuse_file_info* fi) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::open, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const int fd = ::openat(g_source_fd, path->c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return call.fail(errno);
    reply_opened(call, fd, fi);
}

void fs_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    const auto dir = path_or_stale(req, parent);
    if (!dir) return;
    const std::string path = child_path(*dir, name);
    const Call call(req, Op::create, path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const int fd = ::openat(g_source_fd, path.c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return call.fail(errno);
    struct stat st {};
    // Asked of the descriptor, so the status is that of the file just opened, whatever happens to
    // its name meanwhile. errno is saved because close() may change it.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return call.fail(error);
    }
    g_nodes.removed(path);
    const fuse_entry_param e = entry_of(path, st);
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    call.finish([req, e, opened = *fi] { fuse_reply_create(req, &e, &opened); });
}

void fs_read(fuse_req_t req, fuse_ino_t node, size_t size, off_t offset, fuse_file_info* fi) {
    // The path serves only to match rules; the data comes through the descriptor. A file whose
    // node has no path any more can still be read, under an empty path, where other calls answer
    // ESTALE. The same holds for write, flush, release and fsync.
    const Call call(req, Op::read, g_nodes.path(node).value_or(""));
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    std::vector<char> data(size);
    const ssize_t n = ::pread(static_cast<int>(fi->fh), data.data(), size, offset);
    if (n < 0) return call.fail(errno);
    // A read at the end of the file returns fewer bytes than asked, or none, and the reply must be
    // just as short.
    data.resize(static_cast<std::size_t>(n));
    call.finish([req, data = std::move(data)] { fuse_reply_buf(req, data.data(), data.size()); });
}

void fs_write(fuse_req_t req, fuse_ino_t node, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const Call call(req, Op::write, g_nodes.path(node).value_or(""));
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    if (n < 0) return call.fail(errno);
    // The count goes back as pwrite gave it, so a short write is reported as short.
    call.finish([req, n] { fuse_reply_write(req, static_cast<size_t>(n)); });
}

void fs_flush(fuse_req_t req, fuse_ino_t node, fuse_file_info*) {
    const Call call(req, Op::flush, g_nodes.path(node).value_or(""));
    // Nothing is done on the source: the answer is the rule's error or 0. The kernel sends a flush
    // when a program closes a descriptor, so this error is what its close() returns.
    call.fail(call.rule_error());
}

// The descriptor goes whatever a rule says.
void fs_release(fuse_req_t req, fuse_ino_t node, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    const Call call(req, Op::release, g_nodes.path(node).value_or(""));
    // The rule's error is not used here: by the time of a release the program's close() is over,
    // and nobody would receive it.
    call.fail(0);
}

void fs_fsync(fuse_req_t req, fuse_ino_t node, int data_only, fuse_file_info* fi) {
    const Call call(req, Op::fsync, g_nodes.path(node).value_or(""));
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const int fd = static_cast<int>(fi->fh);
    call.done_or_errno(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

void fs_opendir(fuse_req_t req, fuse_ino_t node, fuse_file_info* fi) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::opendir, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const int fd = ::openat(g_source_fd, path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return call.fail(errno);
    // On success the stream owns the descriptor and closedir() closes it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return call.fail(error);
    }
    auto entries = std::make_unique<std::vector<Entry>>();
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before each call, since push_back may have changed it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        entries->push_back({entry->d_name, entry->d_ino, entry->d_type});
        errno = 0;
    }
    // Saved before closedir(), which may set errno. A listing that broke off halfway fails the
    // opendir, so no partial list is ever stored.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return call.fail(error);
    {
        std::lock_guard lock(g_directories.mutex);
        // Handles count up from 1 and are not reused, so a released handle finds no later
        // directory's list.
        fi->fh = g_directories.next++;
        g_directories.open[fi->fh] = std::move(entries);
    }
    fuse_req_t r = call.req();
    call.finish([r, opened = *fi] { fuse_reply_open(r, &opened); });
}

const std::vector<Entry>* directory_of(const fuse_file_info* fi) {
    std::lock_guard lock(g_directories.mutex);
    const auto it = g_directories.open.find(fi->fh);
    // The pointer stays good after the lock is released: the list is a heap object of its own,
    // which a rehash of the map does not move. It lives until fs_releasedir erases its handle.
    return it == g_directories.open.end() ? nullptr : it->second.get();
}

// Entries from index `offset` on, each with the index after it as its
// offset, as many as fit in `size`. A readdir rule for this directory ends
// the entries before the real entry number `after`: that part goes out, and
// the next read (the first one, when after is 0) fails.
void fs_readdir(fuse_req_t req, fuse_ino_t node, size_t size, off_t offset, fuse_file_info* fi) {
    const std::string path = g_nodes.path(node).value_or("");
    const Call call(req, Op::readdir, path);
    const std::vector<Entry>* entries = directory_of(fi);
    if (entries == nullptr) return call.fail(EBADF);
    std::size_t end = entries->size();
    const FailRule* rule = nullptr;
    for (const FailRule& r : g_options.rules)
        if (r.op == Op::readdir && rule_matches(r, path)) {
            rule = &r;
            break;
        }
    // For ".", "..", "a", "b" and `after` = 1, the loop passes "a" and stops at "b", so end is 3.
    // A read from offset 0 gets the first three, and the next, from offset 3, fails. If the
    // directory has fewer real entries than `after`, end is the size of the list, and the read
    // that would have found the end fails instead.
    if (rule != nullptr) {
        std::size_t real = 0;
        for (end = 0; end < entries->size(); ++end) {
            const std::string& name = (*entries)[end].name;
            if (name == "." || name == "..") continue;
            if (real == rule->after) break;
            ++real;
        }
    }
    const auto first = static_cast<std::size_t>(offset);
    if (rule != nullptr && first >= end) return call.fail(rule->error);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (std::size_t i = first; i < end; ++i) {
        const Entry& entry = (*entries)[i];
        struct stat st {};
        // Of this stat fuse_add_direntry uses only the inode number and the file type bits, so the
        // rest stays zero.
        st.st_ino = entry.ino;
        st.st_mode = DTTOIF(entry.type);
        const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, entry.name.c_str(), &st,
                                              static_cast<off_t>(i + 1));
        // fuse_add_direntry returns the size the entry needs and writes nothing when that exceeds
        // the room left. The entry is then left for the next read, which starts at its index.
        if (need > size - used) break;
        used += need;
    }
    buffer.resize(used);
    // An empty buffer tells the kernel that the directory has ended, which is the case when
    // `first` is at or past the end and no rule applies.
    call.finish([req, buffer = std::move(buffer)] { fuse_reply_buf(req, buffer.data(), buffer.size()); });
}

void fs_releasedir(fuse_req_t req, fuse_ino_t node, fuse_file_info* fi) {
    {
        std::lock_guard lock(g_directories.mutex);
        g_directories.open.erase(fi->fh);
    }
    const Call call(req, Op::releasedir, g_nodes.path(node).value_or(""));
    call.fail(0);
}

void fs_statfs(fuse_req_t req, fuse_ino_t node) {
    // Any node gets the figures of the source's own file system; its path only matches rules, with
    // "." standing in when it has none.
    const Call call(req, Op::statfs, g_nodes.path(node).value_or("."));
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    struct statvfs st {};
    if (::fstatvfs(g_source_fd, &st) != 0) return call.fail(errno);
    call.finish([req, st] { fuse_reply_statfs(req, &st); });
}

void fs_setxattr(fuse_req_t req, fuse_ino_t node, const char* name, const char* value, size_t size, int flags) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::setxattr, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    call.done_or_errno(::lsetxattr(full(*path).c_str(), name, value, size, flags));
}

// A size of 0 asks for the size alone; a smaller buffer than the value is
// ERANGE, as the system call says.
template <typename Read>
void reply_xattr_value(const Call& call, size_t size, Read read) {
    std::vector<char> value(size);
    // For a value of 3 bytes, a size of 0 is answered with the number 3, a size of 3 or more with
    // the bytes, and a size of 2 with ERANGE. `read` runs before this returns, so it may hold
    // references.
    const ssize_t n = read(size == 0 ? nullptr : value.data(), size);
    if (n < 0) return call.fail(errno);
    fuse_req_t req = call.req();
    if (size == 0) return call.finish([req, n] { fuse_reply_xattr(req, static_cast<size_t>(n)); });
    value.resize(static_cast<std::size_t>(n));
    call.finish([req, value = std::move(value)] { fuse_reply_buf(req, value.data(), value.size()); });
}

void fs_getxattr(fuse_req_t req, fuse_ino_t node, const char* name, size_t size) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::getxattr, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const std::string at = full(*path);
    reply_xattr_value(call, size, [&](char* value, size_t n) { return ::lgetxattr(at.c_str(), name, value, n); });
}

void fs_listxattr(fuse_req_t req, fuse_ino_t node, size_t size) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::listxattr, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    const std::string at = full(*path);
    // The names come as one block, each ended by a NUL, and pass through unchanged.
    reply_xattr_value(call, size, [&](char* list, size_t n) { return ::llistxattr(at.c_str(), list, n); });
}

void fs_removexattr(fuse_req_t req, fuse_ino_t node, const char* name) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::removexattr, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    call.done_or_errno(::lremovexattr(full(*path).c_str(), name));
}

void fs_access(fuse_req_t req, fuse_ino_t node, int mask) {
    const auto path = path_or_stale(req, node);
    if (!path) return;
    const Call call(req, Op::access, *path);
    if (call.rule_error() != 0) return call.fail(call.rule_error());
    call.done_or_errno(::faccessat(g_source_fd, path->c_str(), mask, AT_SYMLINK_NOFOLLOW));
}

}  // namespace

fuse_lowlevel_ops passthrough_operations() {
    // Operations not set below stay null, and libfuse answers for those itself.
    fuse_lowlevel_ops ops{};
    ops.lookup = fs_lookup;
    ops.forget = fs_forget;
    ops.forget_multi = fs_forget_multi;
    ops.getattr = fs_getattr;
    ops.setattr = fs_setattr;
    ops.readlink = fs_readlink;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;  // no readdirplus: each stat is a call of its own
    ops.releasedir = fs_releasedir;
    ops.statfs = fs_statfs;
    ops.setxattr = fs_setxattr;
    ops.getxattr = fs_getxattr;
    ops.listxattr = fs_listxattr;
    ops.removexattr = fs_removexattr;
    ops.access = fs_access;
    ops.create = fs_create;
    return ops;
}

}  // namespace faultfs
