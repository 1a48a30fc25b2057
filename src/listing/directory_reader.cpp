#include "listing/directory_reader.h"

#include <unistd.h>

#include <new>

#include "listing/entry_order.h"
#include "runtime/attribute_word.h"
#include "runtime/thread_directory.h"

namespace tavrik {
namespace {

// "." or "..", which the system lists in every directory: one byte's look
// for most names, where comparing strings costs a length and a compare.
bool is_dot_or_dot_dot(const std::string& name) noexcept {
    return name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
}

// Serials name directories for the threads' own current directories, which
// outlive one walk on the caller's threads: counted per process.
std::uint64_t next_serial() noexcept {
    static std::atomic<std::uint64_t> serial{1};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

DirectoryReader::DirectoryReader(const WalkPlan& plan, const ReadRules& rules, const WalkRules& walk_rules,
                                 const std::string& walk_path)
    : plan_(plan),
      rules_(rules),
      walk_rules_(walk_rules),
      walk_path_(walk_path),
      proc_(::access("/proc/self/fd", X_OK) == 0) {}

bool DirectoryReader::read_slice(ReadJob& j, DescriptorReservation reserved) {
    DirectoryStream stream;
    const bool first_slice = !j.more;
    if (first_slice) {
        if (j.is_root()) {
            j.error = stream.open(j.name);
        } else {
            // Not given back while the child opens from it.
            const PinnedHandle pinned(j.parent_handle.get());
            if (!pinned.held()) {
                j.error = kParentGivenBack;
            } else if (j.identity_in_dot) {
                j.error = stream.open_below_on_device(j.parent_handle->fd, j.name.c_str(), j.parent_device);
            } else {
                j.error = stream.open_at(j.parent_handle->fd, j.name.c_str());
            }
        }
        if (j.error != 0) {
            j.outcome = DirectoryListing::Outcome::kUnreadable;
            return false;
        }
        j.id = {static_cast<std::uint64_t>(stream.device()), static_cast<std::uint64_t>(stream.inode())};
        // A directory on its parent's device is on its file system, and takes
        // the parent's answers without asking. Any other (a mount crossed)
        // is asked afresh, by one statfs, never from a cache by device: a
        // mount that goes during the walk may leave its device number to
        // another file system, and an identity taken from "." where "."
        // does not tell it would make folders look entered before.
        const bool parents_device = !j.is_root() && stream.device() == j.parent_device;
        if (parents_device) {
            j.remote = j.parent_remote;
            j.inode_in_dot = j.parent_inode_in_dot;
        } else {
            const FileSystemTraits traits = file_system_traits_fd(stream.fd());
            j.remote = traits.remote;
            j.inode_in_dot = traits.inode_in_dot;
        }
        const OpenedDirectory opened{stream.fd(), j.id, j.parent_device, j.is_root(), j.via_link};
        if (!rules_.enters(opened)) {
            j.outcome = DirectoryListing::Outcome::kNotEntered;
            return false;
        }
        if (plan_.dos_attributes_per_entry)
            j.dos_source =
                parents_device ? j.parent_dos_source : dos_sources_.source_of_fd(stream.device(), stream.fd());
    } else {
        stream.resume(j.handle->fd);
    }
    // The descriptor stays the handle's when there is one.
    struct Keep {
        DirectoryStream& stream;
        bool borrowed;
        ~Keep() {
            if (borrowed) stream.release();
        }
    } keep{stream, !first_slice};
    // A further slice is most likely a full one: its records are taken at
    // once, not grown from none (a slice ends with the read it is in). A
    // first slice takes what its first read holds: the whole of a small
    // directory, in one allocation rather than one per doubling.
    if (!first_slice) {
        j.records.reserve(kSliceEntries + DirectoryStream::kMostEntriesPerRead);
    } else if (j.records.capacity() == 0) {
        j.records.reserve(stream.entries_in_read());
    }
    bool any = false;
    j.more = false;
    // Each entry is read straight into a record, which the next entry
    // reuses when the walk leaves this one out.
    EntryRecord* record = &j.records.emplace_back();
    while (stream.next(record->entry)) {
        const std::string& name = record->entry.name;
        if (is_dot_or_dot_dot(name)) continue;
        any = true;
        if (walk_rules_.leaves_out(name)) continue;
        if (j.records.size() >= kSliceEntries && stream.between_reads()) {
            j.more = true;
            break;
        }
        record = &j.records.emplace_back();
    }
    if (!j.more) j.records.pop_back();  // the one read into last, which holds no entry
    if (stream.error() != 0) {
        if (!any && first_slice) {
            // A directory whose first read fails (before any entry but "."
            // and "..", which the system makes up) is one it refuses to list.
            j.records.clear();
            j.error = stream.error();
            j.outcome = DirectoryListing::Outcome::kUnreadable;
            return false;
        }
        j.cut_short = stream.error();
    }
    j.outcome = DirectoryListing::Outcome::kEntered;
    if (plan_.sort_by_name) sort_by_name(j.records);
    // Filled beside the words, each by whoever computes its entry's.
    if (plan_.details_per_entry) j.details.assign(j.records.size(), EntryDetails{});
    if (!first_slice) return !j.records.empty();
    if (j.records.empty()) return false;
    // The entries are looked up relative to the directory, and the
    // children opened from it (and the next slice read): its descriptor
    // stays open for them.
    const int fd = stream.release();
    try {
        j.handle = std::make_shared<DirectoryHandle>(fd, next_serial(), std::move(reserved));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw;
    }
    return true;
}

void DirectoryReader::compute_word(ReadJob& job, std::size_t index, bool slow, std::string& path) const {
    EntryRecord& record = job.records[index];
    // Most entries of a walk that reads nothing per entry: no call, and
    // none of the lookup's preparations.
    if (plan_.calls_per_entry() == 0 && word_by_type(record)) return;
    const DirectoryHandle& dir = *job.handle;
    // Where calls are slow, a lookup by descriptor saves the round trip of
    // a change of directory.
    if (plan_.dos_attributes_per_entry)
        entry_lookup_path(dir.fd, dir.serial, record.entry.name, proc_ && slow, proc_, walk_path_, path);
    const EntryAttributes attributes = entry_attributes(dir.fd, record.entry.name.c_str(), path.c_str(),
                                                        record.entry.type, plan_.wanted, job.dos_source);
    record.word = attributes.word;
    record.error = attributes.error;
    record.link = attributes.link;
    if (plan_.details_per_entry && record.error == 0)
        record.error =
            read_entry_details(dir.fd, record.entry.name.c_str(), record.link, plan_.details, job.details[index]);
}

}  // namespace tavrik
