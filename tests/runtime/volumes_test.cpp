// The mount table as the drive box reads it: which mounts are volumes, their
// names, labels, and the volume that holds a path.
#include "runtime/volumes.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace tavrik {
namespace {

// A desktop's table, trimmed, in the kernel's order (not sorted), with the
// pseudo file systems a system always has and a few awkward lines.
constexpr std::string_view kMountinfo =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8073208k\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,gid=5,mode=620\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1620420k,mode=755\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "29 24 0:26 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw\n"
    "30 23 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:10 - cgroup2 cgroup2 rw\n"
    "44 28 259:1 / /boot/efi rw,relatime shared:29 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "45 28 0:35 /@home /home rw,relatime shared:30 - btrfs /dev/sda1 rw,space_cache=v2\n"
    "46 28 0:36 / /tmp rw,nosuid,nodev shared:31 - tmpfs tmpfs rw\n"
    "47 28 7:1 / /snap/core22/864 ro,nodev,relatime shared:32 - squashfs /dev/loop1 ro\n"
    "48 28 0:40 / /mnt/nas rw,relatime shared:33 - nfs4 nas.local:/export/photos rw,vers=4.2\n"
    "49 28 0:41 / /mnt/box rw,nosuid,nodev,relatime shared:34 - fuse.sshfs me@box:/srv rw,user_id=0\n"
    "50 45 8:17 / /media/me/USB\\040STICK rw,nosuid,nodev,relatime shared:35 - vfat /dev/sdb1 rw\n"
    "51 28 11:0 / /media/me/DISC ro,nosuid,nodev,relatime shared:36 - iso9660 /dev/sr0 ro\n"
    "52 28 8:33 / /mnt/data rw,relatime shared:37 - ext4 /dev/sdc1 rw\n"
    "53 52 8:49 / /mnt/data rw,relatime shared:38 - xfs /dev/sdd1 rw\n"
    "54 28 0:42 / /mnt/scratch rw,relatime shared:39 - tmpfs scratch rw,size=1g\n"
    "55 28 0:43 / /proc/sys/fs/binfmt_misc rw,relatime shared:40 - binfmt_misc binfmt_misc rw\n"
    "this line is not a mount\n"
    "56 28 8:65 / /mnt/no-dash rw,relatime shared:41 ext4 /dev/sde1 rw\n"
    "57 28 8:81 / /srv/back\\134slash rw,relatime - ext4 /dev/sdf1 rw";  // no final newline

// One row of the sorted result. Label has no column here because parsing alone leaves it empty for
// every row, which the loop checks directly.
struct Expected {
    const char* mount_path;
    const char* fs_type;
    const char* source;
    VolumeKind kind;
};

// Of the table's 23 lines, 11 come out as volumes. Nine are dropped for their type or place (the
// two tmpfs mounts on /run and /dev/shm, the squashfs under /snap, proc and its like), two because
// they are malformed, and the ext4 on /mnt/data because a later line mounts xfs on the same path.
TEST(Mountinfo, KeepsRealFileSystemsSortedByMountPath) {
    const std::vector<Volume> volumes = parse_mountinfo(kMountinfo);
    // Rows stand in byte order of the decoded path, not in table order: /tmp precedes /mnt/nas in
    // the table but comes last here. The octal escapes are already undone, \040 to a space and
    // \134 to a backslash. The /srv row also proves that a last line without a newline is still
    // read.
    const std::vector<Expected> expected = {
        {"/", "ext4", "/dev/nvme0n1p2", VolumeKind::Fixed},
        {"/boot/efi", "vfat", "/dev/nvme0n1p1", VolumeKind::Fixed},
        {"/home", "btrfs", "/dev/sda1", VolumeKind::Fixed},
        {"/media/me/DISC", "iso9660", "/dev/sr0", VolumeKind::Optical},
        {"/media/me/USB STICK", "vfat", "/dev/sdb1", VolumeKind::Fixed},
        {"/mnt/box", "fuse.sshfs", "me@box:/srv", VolumeKind::Network},
        {"/mnt/data", "xfs", "/dev/sdd1", VolumeKind::Fixed},  // the mount on top
        {"/mnt/nas", "nfs4", "nas.local:/export/photos", VolumeKind::Network},
        {"/mnt/scratch", "tmpfs", "scratch", VolumeKind::Ram},
        {"/srv/back\\slash", "ext4", "/dev/sdf1", VolumeKind::Fixed},
        {"/tmp", "tmpfs", "tmpfs", VolumeKind::Ram},
    };
    // Must stop the test on a mismatch, since the loop indexes volumes by the row numbers of
    // expected and would run past a shorter result.
    ASSERT_EQ(volumes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].mount_path);
        EXPECT_EQ(volumes[i].mount_path, expected[i].mount_path);
        EXPECT_EQ(volumes[i].fs_type, expected[i].fs_type);
        EXPECT_EQ(volumes[i].source, expected[i].source);
        EXPECT_EQ(volumes[i].kind, expected[i].kind);
        EXPECT_EQ(volumes[i].label, "");
    }
    // Index 6 is /mnt/data. Its device number tells the two mounts there apart: 8:49 is the later
    // xfs, 8:33 the ext4 it covers.
    EXPECT_EQ(volumes[6].device, "8:49");
}

// One mountinfo line on its own. The name becomes the test's suffix, so it must be unique and made
// of letters and digits.
struct MountCase {
    const char* name;
    std::string_view line;
    const char* mount_path;  // nullptr: no volume
};

class MountLine : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountLine, IsAVolumeOrNot) {
    const std::vector<Volume> volumes = parse_mountinfo(GetParam().line);
    // The null check comes first because a null pointer can't be compared as a string.
    if (GetParam().mount_path == nullptr) {
        EXPECT_TRUE(volumes.empty());
    } else {
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(volumes[0].mount_path, GetParam().mount_path);
    }
}

// The place decides for some types: tmpfs counts at /, /tmp or /var/tmp/x but not at
// /run/user/1000, and /tmpfiles shows that a bare prefix match on /tmp is not enough. Squashfs is
// a volume at /opt/image though not under /snap. A fuse prefix settles nothing either, as
// fuse.lxcfs is dropped and fuse.sshfs kept. Zero, one or three optional fields may precede the
// lone dash, so type and source have to be located from the dash, not by a fixed column.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountLine,
    ::testing::Values(
        MountCase{"RootOnTmpfs", "1 0 0:2 / / rw - tmpfs none rw", "/"},
        MountCase{"RootfsOfALiveSystem", "1 0 0:1 / / rw - rootfs rootfs rw", "/"},
        MountCase{"TmpfsUnderVarTmp", "9 1 0:9 / /var/tmp/x rw - tmpfs t rw", "/var/tmp/x"},
        MountCase{"TmpfsUnderRunUser", "9 1 0:9 / /run/user/1000 rw - tmpfs t rw", nullptr},
        MountCase{"TmpfsNamedLikeTmp", "9 1 0:9 / /tmpfiles rw - tmpfs t rw", nullptr},
        MountCase{"SquashfsOutsideSnap", "9 1 7:0 / /opt/image ro - squashfs /dev/loop0 ro", "/opt/image"},
        MountCase{"ManyOptionalFields", "9 1 8:1 / /a rw shared:1 master:2 propagate_from:3 - ext4 /dev/x rw", "/a"},
        MountCase{"NoOptionalFields", "9 1 8:1 / /a rw - ext4 /dev/x rw", "/a"},
        MountCase{"CarriageReturnAtEnd", "9 1 8:1 / /a rw - ext4 /dev/x rw\r", "/a"},
        MountCase{"Autofs", "9 1 0:9 / /net rw - autofs systemd-1 rw", nullptr},
        MountCase{"Mqueue", "9 1 0:9 / /dev/mqueue rw - mqueue mqueue rw", nullptr},
        MountCase{"Tracefs", "9 1 0:9 / /sys/kernel/tracing rw - tracefs tracefs rw", nullptr},
        MountCase{"Lxcfs", "9 1 0:9 / /proc/cpuinfo rw - fuse.lxcfs lxcfs rw", nullptr},
        MountCase{"TypeAndSourceMissing", "9 1 8:1 / /a rw - ext4", nullptr},
        MountCase{"RelativeMountPath", "9 1 8:1 / a rw - ext4 /dev/x rw", nullptr}, MountCase{"Empty", "", nullptr}),
    [](const ::testing::TestParamInfo<MountCase>& p) { return std::string(p.param.name); });

struct NameCase {
    VolumeKind kind;
    const char* mount_path;
    const char* source;
    const char* label;
    const char* shown;
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

// Sets just the four fields the name is built from and leaves the rest at their defaults.
TEST_P(DisplayName, MountPathWithLabelOrShare) {
    Volume volume;
    volume.kind = GetParam().kind;
    volume.mount_path = GetParam().mount_path;
    volume.source = GetParam().source;
    volume.label = GetParam().label;
    EXPECT_EQ(volume_display_name(volume), GetParam().shown);
}

// A local volume shows its label in brackets, and a network one its source without brackets, even
// when a label is set. With neither, the path stands alone with no trailing space, as for /mnt/e.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayName,
    ::testing::Values(NameCase{VolumeKind::Fixed, "/", "/dev/sda1", "", "/"},
                      NameCase{VolumeKind::Fixed, "/home", "/dev/sda2", "データ", "/home [データ]"},
                      NameCase{VolumeKind::Optical, "/media/cd", "/dev/sr0", "DISC 1", "/media/cd [DISC 1]"},
                      NameCase{VolumeKind::Ram, "/tmp", "tmpfs", "", "/tmp"},
                      NameCase{VolumeKind::Network, "/mnt/nas", "nas:/export", "", "/mnt/nas nas:/export"},
                      NameCase{VolumeKind::Network, "/mnt/s", "//srv/share", "ignored", "/mnt/s //srv/share"},
                      NameCase{VolumeKind::Network, "/mnt/e", "", "", "/mnt/e"}));

struct HolderCase {
    const char* path;
    const char* mount_path;  // nullptr: no volume holds it
};

class VolumeOfPath : public ::testing::TestWithParam<HolderCase> {};

// The mounts are deliberately out of order, so neither the first nor the last match will do: for
// /mnt/data/inner/z the first match is /mnt/data, and for /mnt/data/a/b the last is /mnt. Only
// comparing lengths gives the right holder.
TEST_P(VolumeOfPath, LongestMountPathOnASeparator) {
    std::vector<Volume> volumes;
    for (const char* mount : {"/mnt/data", "/", "/mnt", "/mnt/data/inner", "/media/me/USB STICK"}) {
        Volume v;
        v.mount_path = mount;
        volumes.push_back(v);
    }
    const int index = volume_index_of(volumes, GetParam().path);
    if (GetParam().mount_path == nullptr) {
        EXPECT_EQ(index, -1);
    } else {
        // Guards the cast below: -1 as a size_t would be a huge index.
        ASSERT_GE(index, 0);
        EXPECT_EQ(volumes[static_cast<std::size_t>(index)].mount_path, GetParam().mount_path);
    }
}

// A match must end at a separator or at the end of the path. /mnt/database starts with /mnt/data,
// but a "b" follows, so it falls back to /mnt. The root is the special case: it already ends in
// its separator and holds /etc directly. Relative and empty paths belong to no volume, not even to
// the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeOfPath,
    ::testing::Values(HolderCase{"/", "/"}, HolderCase{"/etc", "/"}, HolderCase{"/mnt", "/mnt"},
                      HolderCase{"/mnt/x", "/mnt"}, HolderCase{"/mnt/data", "/mnt/data"},
                      HolderCase{"/mnt/database", "/mnt"}, HolderCase{"/mnt/data/a/b", "/mnt/data"},
                      HolderCase{"/mnt/data/inner/z", "/mnt/data/inner"}, HolderCase{"/mnt/data/innerz", "/mnt/data"},
                      HolderCase{"/media/me/USB STICK/x", "/media/me/USB STICK"}, HolderCase{"/media/me/USB", "/"},
                      HolderCase{"relative", nullptr}, HolderCase{"", nullptr}));

// Even "/" gets no implicit holder when the list is empty.
TEST(VolumeOfPath, NoVolumesHoldNothing) { EXPECT_EQ(volume_index_of({}, "/"), -1); }

class LabelName : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(LabelName, DecodesUdevEscapes) { EXPECT_EQ(decode_label_name(GetParam().first), GetParam().second); }

// Only a backslash, an x and two hex digits form an escape; cut short or with other digits, the
// text stays as it is. In the doubled case the input is \\x41: the first backslash is followed by
// another, not by x, so it is kept, and the second starts \x41, giving \A.
INSTANTIATE_TEST_SUITE_P(Cases, LabelName,
                         ::testing::Values(std::pair{"DATA", "DATA"}, std::pair{"My\\x20Disk", "My Disk"},
                                           std::pair{"a\\x2fb", "a/b"}, std::pair{"\\x5c", "\\"},
                                           std::pair{"bad\\x2", "bad\\x2"}, std::pair{"bad\\xzz", "bad\\xzz"},
                                           std::pair{"\\\\x41", "\\A"}, std::pair{"", ""}));

// Covers both halves of labelling: reading the link directory into a map from resolved device path
// to decoded name, then looking each volume's source up in it.
TEST(VolumeLabels, FoundThroughTheLinksToTheDevice) {
    testing::TempTree tree;
    // Stand-in device nodes: any file will do, the links are resolved to it.
    tree.file("dev/sda1");
    tree.file("dev/sdb1");
    tree.file("dev/sdc1");
    // Lies outside by-label, so it adds no entry to the map; it serves below as a source that must
    // itself be resolved to dev/sdb1 before the lookup.
    tree.link("dev/disk/by-uuid/1234", "../../sdb1");
    tree.link("dev/disk/by-label/SYSTEM", "../../sda1");
    tree.link("dev/disk/by-label/My\\x20Stick", "../../sdb1");
    tree.link("dev/disk/by-label/Gone", "../../sdz9");  // dangling: no device

    const auto labels = read_volume_labels(tree.path("dev/disk/by-label"));
    // Three links, two entries: the dangling one is left out without spoiling the others.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels.at(tree.path("dev/sda1")), "SYSTEM");
    EXPECT_EQ(labels.at(tree.path("dev/sdb1")), "My Stick");

    std::vector<Volume> volumes(5);
    volumes[0].source = tree.path("dev/sda1");
    volumes[1].source = tree.path("dev/disk/by-uuid/1234");  // the source may be a link too
    volumes[2].source = tree.path("dev/sdc1");               // a device without a label
    volumes[3].source = "tmpfs";
    // Same source as the first volume, so the kind set next is the only reason for its label to
    // stay empty.
    volumes[4].source = tree.path("dev/sda1");
    volumes[4].kind = VolumeKind::Network;  // shows its share, never a label
    attach_labels(volumes, labels);
    EXPECT_EQ(volumes[0].label, "SYSTEM");
    EXPECT_EQ(volumes[1].label, "My Stick");
    EXPECT_EQ(volumes[2].label, "");
    EXPECT_EQ(volumes[3].label, "");
    EXPECT_EQ(volumes[4].label, "");
}

// A system without the by-label directory is an ordinary case that yields an empty map, not an
// error.
TEST(VolumeLabels, NoDirectoryNoLabels) {
    testing::TempTree tree;
    EXPECT_TRUE(read_volume_labels(tree.path("missing")).empty());
}

TEST(MountedVolumes, HoldTheWorkingDirectoryAndTheRoot) {
    // The table of this very process: whatever is mounted, "/" and the
    // current directory are on one of the volumes, and every one is a directory.
    const std::vector<Volume> volumes = mounted_volumes();
    ASSERT_FALSE(volumes.empty());
    // Only the presence of a holder is checked, since which mount it is depends on the machine
    // running the test.
    EXPECT_GE(volume_index_of(volumes, "/"), 0);
    testing::TempTree tree;
    EXPECT_GE(volume_index_of(volumes, tree.root()), 0);
    // Paths aren't known in advance here, so the order that the fixed table shows row by row is
    // checked as a property of the whole list.
    EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(),
                               [](const Volume& a, const Volume& b) { return a.mount_path < b.mount_path; }));
}

}  // namespace
}  // namespace tavrik
