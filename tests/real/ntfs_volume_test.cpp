// A real NTFS volume: an image made by mkntfs and mounted by ntfs-3g over
// FUSE, its files given the attributes Windows gives them. The listing, the
// masks and the listing file's refusals must follow the volume's own word,
// with only its six low bits: files that Windows calls normal (0x80),
// temporary (0x100) or not indexed (0x2000) are listed like any other.
//
// ntfs-3g runs in the foreground (no_detach) in its own session, so it is
// ours to wait for; the volume is unmounted whatever the outcome.
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "real/listing_checks.h"
#include "runtime/attribute_word.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

using namespace std::chrono_literals;

constexpr long kFuseMagic = 0x65735546;

bool is_fuse_mount(const std::string& dir) {
    struct statfs st {};
    return ::statfs(dir.c_str(), &st) == 0 && st.f_type == kFuseMagic;
}

// ntfs-3g takes the word big-endian through this name (what setfattr -n
// system.ntfs_attrib_be does).
bool set_ntfs_word(const std::string& path, std::uint32_t word) {
    const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                           static_cast<char>(word)};
    return ::setxattr(path.c_str(), "system.ntfs_attrib_be", bytes, sizeof bytes, 0) == 0;
}

// The mounted volume; unmounted, and ntfs-3g waited for, when it ends.
class NtfsMount {
public:
    NtfsMount(const std::string& ntfs3g, const std::string& image, const std::string& dir,
              const std::string& scratch_dir)
        : dir_(dir),
          scratch_dir_(scratch_dir),
          driver_(std::vector<std::string>{ntfs3g, "-o", "no_detach", image, dir}, scratch_dir + "/ntfs-3g.log") {}

    ~NtfsMount() {
        const std::vector<std::vector<std::string>> unmounts = {{find_program("umount"), dir_},
                                                                {find_program("fusermount3"), "-u", dir_}};
        for (const auto& argv : unmounts) {
            if (!is_fuse_mount(dir_)) break;
            if (!argv[0].empty()) run_program(argv, scratch_dir_, "", 30s);
        }
        // ntfs-3g ends once unmounted; Daemon's destructor stops it otherwise.
        driver_.wait_for_exit(10s);
    }

    // Waits for the mount; false when ntfs-3g ended or it took too long.
    bool wait_until_mounted() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (driver_.running() && std::chrono::steady_clock::now() < deadline) {
            if (is_fuse_mount(dir_)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::string dir_;
    std::string scratch_dir_;
    Daemon driver_;
};

std::string missing_part() {
    if (::geteuid() != 0) return "mounting an NTFS image needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
    if (find_program("mkntfs").empty()) return "no mkntfs (Debian package ntfs-3g)";
    if (find_program("ntfs-3g").empty()) return "no ntfs-3g (Debian package ntfs-3g)";
    if (find_program("umount").empty() && find_program("fusermount3").empty()) return "no umount or fusermount3";
    return {};
}

// Each file with content: ntfs-3g shows an empty file with the system bit
// as a FIFO (the one such entry here is never opened).
struct Fixture {
    const char* relative;
    bool directory;
    std::uint32_t volume_word;  // 0: leave what ntfs-3g gave it
    std::uint32_t word;         // what the listing must see
};

const Fixture kFixtures[] = {
    {"plain.txt", false, 0, faArchive},
    {"sys.txt", false, 0x24, faArchive | faSysFile},
    {"hid.txt", false, 0x22, faArchive | faHidden},
    {"ro.txt", false, 0x21, faArchive | faReadOnly},
    {"normal.txt", false, 0x80, 0},
    {"temporary.txt", false, 0x120, faArchive},
    {"not_indexed.txt", false, 0x2020, faArchive},
    {"offline_hidden.txt", false, 0x1002, faHidden},
    {"docs", true, 0x10, faDirectory},
    {"archived_dir", true, 0x30, faDirectory | faArchive},
    {"docs/readme.txt", false, 0, faArchive},
    {"hsdir", true, 0x16, faDirectory | faHidden | faSysFile},
    {"hsdir/inner.txt", false, 0, faArchive},
};

class NtfsVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
        const std::string image = scratch_.file("volume.img");
        ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
        const ProgramResult made = run_program({find_program("mkntfs"), "-F", "-Q", "-q", image}, scratch_.root());
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        volume_ = scratch_.dir("volume");
        mount_.emplace(find_program("ntfs-3g"), image, volume_, scratch_.root());
        ASSERT_TRUE(mount_->wait_until_mounted()) << read_file(scratch_.path("ntfs-3g.log"));

        for (const Fixture& f : kFixtures) {
            const std::string path = volume_ + "/" + f.relative;
            if (f.directory) scratch_.dir("volume/" + std::string(f.relative));
            else scratch_.file("volume/" + std::string(f.relative), std::string("content of ") + f.relative + "\n");
            if (f.volume_word != 0) {
                ASSERT_TRUE(set_ntfs_word(path, f.volume_word)) << f.relative;
            }
            expected_.push_back({f.relative, f.word});
        }
        // An empty system file, which ntfs-3g presents as a FIFO.
        const std::string fifo_like = scratch_.file("volume/empty_system");
        ASSERT_TRUE(set_ntfs_word(fifo_like, 0x04));
        expected_.push_back({"empty_system", faSysFile});
        // The volume's word wins: a user.DOSATTRIB stored on it (ntfs-3g keeps
        // it as a named stream) is not read.
        const std::string stray = "0x6";
        ASSERT_EQ(::setxattr((volume_ + "/plain.txt").c_str(), "user.DOSATTRIB", stray.data(), stray.size(), 0), 0);
    }

    TempTree scratch_;
    std::string volume_;
    std::vector<EntryWord> expected_;
    std::optional<NtfsMount> mount_;  // declared last: unmounted before the image goes
};

TEST_F(NtfsVolume, ListsByTheVolumesWordUnderEveryMaskSetting) {
    EXPECT_EQ(dos_source_of_directory(volume_), DosSource::kNtfs);
    expect_words(volume_, expected_);
    expect_every_mask_setting(volume_, expected_);
    // Normal, temporary and not-indexed files are there at start-up.
    expect_lister_lists(volume_, expected_, kStartupFilterStates, scratch_.root());
    expect_lister_lists(volume_, expected_, *parse_filter_states("??+???"), scratch_.root());
    expect_lister_lists(volume_, expected_, *parse_filter_states("?????-"), scratch_.root());
}

TEST_F(NtfsVolume, DirectoryListLeavesOutTheHiddenSystemFolder) {
    EXPECT_EQ(directory_list_folders(volume_), (std::vector<std::string>{"archived_dir", "docs"}));
}

TEST_F(NtfsVolume, ListingFileRefusesSystemHiddenAndReadOnlyFiles) {
    for (const char* name : {"sys.txt", "hid.txt", "ro.txt"})
        expect_listing_file_refused(volume_, name, scratch_.root());
    expect_listing_file_replaced(volume_, "normal.txt", scratch_.root());
    expect_listing_file_replaced(volume_, "not_indexed.txt", scratch_.root());
}

}  // namespace
}  // namespace tavrik::testing
