#include "listing/open_directories.h"

#include <fcntl.h>

#include "runtime/directory_stream.h"

namespace tavrik {
namespace {

// A descriptor opened on the way down that no handle keeps.
struct PassingDescriptor {
    int fd = -1;
    DescriptorReservation reservation;

    void close() noexcept {
        if (fd >= 0) ::close(fd);
        fd = -1;
        reservation.reset();
    }
    ~PassingDescriptor() { close(); }
};

}  // namespace

void OpenDirectories::enter(std::size_t depth, const std::string& name, DirectoryId id) {
    path_.resize(depth + 1);
    PathDirectory& here = path_.back();
    here.name = name;
    here.id = id;
    here.handle.reset();
    open_from_ = std::min(open_from_, path_.size());
}

void OpenDirectories::hold(std::size_t depth, const std::shared_ptr<DirectoryHandle>& handle) noexcept {
    if (handle == nullptr || depth >= path_.size()) return;
    path_[depth].handle = handle;
    open_from_ = std::min(open_from_, depth);
}

bool OpenDirectories::close_one() noexcept {
    for (std::size_t depth = open_from_; depth < path_.size(); ++depth) {
        const std::shared_ptr<DirectoryHandle> handle = path_[depth].handle.lock();
        if (handle == nullptr || handle->fd < 0) {
            if (depth == open_from_) ++open_from_;  // none to close above here
            continue;
        }
        // Workers open children from it pinned, and nothing else uses it.
        if (handle->give_back()) return true;
    }
    return false;
}

int OpenDirectories::reopen(std::size_t depth, DirectoryHandle& target) {
    if (depth >= path_.size() || path_[depth].handle.lock().get() != &target) return ENOENT;
    // Down from the nearest ancestor still open (or the root's path) a name
    // at a time, each checked against the identity it had when first
    // opened: one renamed or replaced meanwhile is not the directory walked.
    // Those on the way whose handles live take their descriptors back too:
    // going up, they are needed next. Two descriptors beyond those held
    // suffice at any depth.
    std::size_t level = depth;
    std::shared_ptr<DirectoryHandle> from;
    for (; level > 0; --level) {
        std::shared_ptr<DirectoryHandle> above = path_[level - 1].handle.lock();
        if (above != nullptr && above->fd >= 0) {
            from = std::move(above);
            break;
        }
    }
    PassingDescriptor passing;  // a directory on the way whose handle is gone
    for (; level <= depth; ++level) {
        const PathDirectory& step = path_[level];
        DirectoryStream stream;
        DescriptorReservation reserved;
        int error = 0;
        for (;;) {
            reserved = DescriptorReservation::for_walk(budget_);
            const PinnedHandle pinned(from.get());
            const int at = passing.fd >= 0 ? passing.fd : from != nullptr ? from->fd : AT_FDCWD;
            error = level == 0 ? stream.open(step.name) : stream.open_at(at, step.name.c_str());
            if (error == 0) break;
            reserved.reset();
            if (!out_of_descriptors(error) || !close_one()) break;
        }
        passing.close();
        if (error != 0) return error;
        if (DirectoryId{static_cast<std::uint64_t>(stream.device()), static_cast<std::uint64_t>(stream.inode())} !=
            step.id)
            return ENOENT;
        const int fd = stream.release();
        std::shared_ptr<DirectoryHandle> handle = step.handle.lock();
        if (handle != nullptr && handle->fd < 0) {
            handle->take_back(fd, std::move(reserved));
            open_from_ = std::min(open_from_, level);
            from = std::move(handle);
        } else {
            passing.fd = fd;
            passing.reservation = std::move(reserved);
            from.reset();
        }
    }
    return 0;
}

}  // namespace tavrik
