// faultfs for tests: a passthrough of a source folder, mounted on a fresh
// temporary folder, that delays and fails the calls its options name (see
// tests/faultfs/fault_options.h for the options). The mount is up when the
// constructor returns (or mounted() says why not), and is gone, with its
// folder and faultfs itself, when the object ends, whatever the outcome.
//
//   if (const std::string missing = FaultFs::missing_part(); !missing.empty())
//       TAVRIK_REAL_PART_MISSING(missing);
//   FaultFs fs(tree.root(), {"--fail", "readdir:big:EIO:586", "--fail", "getxattr:sys.txt:EIO"});
//   ASSERT_TRUE(fs.mounted()) << fs.log();
//   ... list fs.root() ...
//
// A test binary that uses it defines TAVRIK_FAULTFS_PATH (the faultfs
// target's file); the environment's TAVRIK_FAULTFS, when set, wins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace tavrik::testing {

class FaultFs {
public:
    FaultFs(const std::string& source, const std::vector<std::string>& options = {});
    ~FaultFs();
    FaultFs(const FaultFs&) = delete;
    FaultFs& operator=(const FaultFs&) = delete;

    // What this machine lacks to run faultfs ("" when nothing).
    static std::string missing_part();
    // The faultfs program used.
    static std::string program();

    bool mounted() const noexcept { return mounted_; }
    // The mount point (absolute, no trailing "/").
    const std::string& root() const noexcept { return mount_point_; }
    // root() + "/" + relative
    std::string path(std::string_view relative) const;
    // faultfs's own output, and why the mount is not up when it is not.
    std::string log() const;

    // The calls per op ("getattr", "readdir", ...) and "in_flight_peak", the
    // most delayed calls that waited at once, since the mount or the last
    // call of this, which starts them again from zero (after unmount(): up
    // to the unmount).
    std::map<std::string, std::uint64_t> take_counts();

    // Unmounts now and waits for faultfs to end; true when the mount is gone.
    // A mount still busy (a file open on it) is detached.
    bool unmount();
    // How faultfs ended (its status, 128 + signal), -1 while it runs.
    int exit_status() const noexcept { return daemon_->exit_status(); }

private:
    std::string scratch_;  // holds the mount point, the log and the counts
    std::string mount_point_;
    std::string why_not_;
    std::optional<Daemon> daemon_;  // set from the constructor on
    bool mounted_ = false;
};

// True when `dir` is a mount point now, by /proc/self/mountinfo (which asks
// nothing of the mounted file system).
bool is_mount_point(const std::string& dir);

}  // namespace tavrik::testing
