// Decoding DOS attribute values: Samba's binary record, Wine's hex text, a
// volume's 32-bit word; how they meet the POSIX base; which file system
// keeps them where.
#include "runtime/dos_attrib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/attribute_word.h"
#include "runtime/dos_source.h"
#include "support/dos_values.h"

namespace tavrik {
namespace {

using namespace std::string_view_literals;
using testing::le_word;
using testing::samba_record;

// The value in a heap block of exactly its size, so that the sanitizers
// catch any read past its end.
class ExactValue {
public:
    // An empty value gets a block of zero bytes, so even reading its first byte counts as past the
    // end. The copy adds no NUL, which a parser might otherwise lean on.
    explicit ExactValue(std::string_view value) : bytes_(std::make_unique<char[]>(value.size())), size_(value.size()) {
        value.copy(bytes_.get(), value.size());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

// The temporary lives until the end of the whole expression, so the view stays valid while the
// parser runs, and the result carries only bits and flags.
DosAttributes samba(std::string_view value) { return parse_samba_dos_attrib(ExactValue(value).view()); }

// The second member says whether the bits replace Archive (a record or a volume's word) or are
// only added (hex text); the third marks the value as present. So replacing(0) is not nothing: it
// clears Archive, while DosAttributes{} leaves the base alone.
DosAttributes replacing(std::uint32_t bits) { return {bits, true, true}; }
DosAttributes adding(std::uint32_t bits) { return {bits, false, true}; }

std::string hex_bytes(std::string_view value) {
    std::string out;
    for (const char c : value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // A plain char may be negative, and shifting it would give an index outside kDigits. As an
        // unsigned byte, 0xba gives "ba ".
        const auto byte = static_cast<unsigned char>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
        out += ' ';
    }
    return out;
}

// --- values that say something -------------------------------------------------

struct ValueCase {
    const char* label;
    // Many values hold NUL bytes, so literals need an explicit length; without one the string
    // would end at the first NUL.
    std::string value;
    DosAttributes expected;
};

class SambaValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SambaValue, Decodes) { EXPECT_EQ(samba(GetParam().value), GetParam().expected) << hex_bytes(GetParam().value); }

// A record keeps up to four bits: 0x27 is 0x20 + 0x04 + 0x02 + 0x01 and gives all four. Hex text
// keeps two, so "0x27" gives Hidden and System only. From version 3 on, the valid flags need bit
// 0x01, or the word is ignored. "0x1234567896" is wider than 32 bits, but its last byte 0x96 still
// holds 0x04 and 0x02.
const ValueCase kValueCases[] = {
    // What Debian's Samba 4.17 writes for a file a client made system: empty
    // string, version 5, valid-flags 0x11, word 0x04, creation time.
    {"Samba417System",
     std::string("\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x04\x00\x00\x00"
                 "\x10\x32\x54\x76\x98\xba\xdc\x01",
                 24),
     replacing(faSysFile)},
    {"Version1", samba_record(1, 0, 0x22), replacing(faHidden | faArchive)},
    {"Version2FlagsAreNotValidFlags", samba_record(2, 0, 0x01, "", "a.txt"), replacing(faReadOnly)},
    {"Version2LongName", samba_record(2, 1, 0x04, "", std::string(300, 'n')), replacing(faSysFile)},
    {"Version3", samba_record(3, 0x1, 0x06), replacing(faHidden | faSysFile)},
    {"Version3WithHexText", samba_record(3, 0x1, 0x21, "0x21"), replacing(faReadOnly | faArchive)},
    {"Version4", samba_record(4, 0x11, 0x27), replacing(faReadOnly | faHidden | faSysFile | faArchive)},
    {"Version5", samba_record(5, 0x11, 0x02), replacing(faHidden)},
    {"Version5ArchiveOnly", samba_record(5, 0x11, 0x20), replacing(faArchive)},
    {"Version5NothingSet", samba_record(5, 0x11, 0x00), replacing(0)},
    {"TrailingBytesAfterTheRecord", samba_record(5, 0x11, 0x04) + "junk", replacing(faSysFile)},
    {"LongLeadingString", samba_record(5, 0x11, 0x04, std::string(200, 'x')), replacing(faSysFile)},
    // Only the four attributes a value may decide: Directory comes from the
    // type, Volume never, and the higher bits would hide the file from
    // every listing.
    {"NormalBitDropped", samba_record(5, 0x11, 0x80), replacing(0)},
    {"TemporaryArchive", samba_record(5, 0x11, 0x120), replacing(faArchive)},
    {"NotIndexedArchive", samba_record(5, 0x11, 0x2020), replacing(faArchive)},
    {"CloudPlaceholder", samba_record(5, 0x11, 0x400000 | 0x01), replacing(faReadOnly)},
    {"DirectoryAndVolumeDropped", samba_record(5, 0x11, 0x18 | 0x02), replacing(faHidden)},
    // The record decides even when it carries no word.
    {"ValidFlagsWithoutAttrib", samba_record(5, 0x10, 0x04), DosAttributes{}},
    {"Version3WithoutAttribIgnoresItsText", samba_record(3, 0x0, 0x06, "0x6"), DosAttributes{}},
    // Hex text: Wine's form, and Samba's compat form (the string alone).
    {"WineHidden", "0x2", adding(faHidden)},
    {"WineSystem", "0x4", adding(faSysFile)},
    {"HexKeepsOnlyHiddenAndSystem", "0x27", adding(faHidden | faSysFile)},
    {"HexUpperCasePrefix", "0X6", adding(faHidden | faSysFile)},
    {"CompatFormWithNul", std::string("0x22\0", 5), adding(faHidden)},
    {"HexThenJunkAfterNul", std::string("0x22\0junk", 9), adding(faHidden)},
    {"HexDigitsUpToJunk", "0x2z", adding(faHidden)},
    {"HexManyDigits", "0x1234567896", adding(faHidden | faSysFile)},
    {"HexTextBeforeABrokenRecord", std::string("0x4\0\x05\x00\x05", 7), adding(faSysFile)},
};

INSTANTIATE_TEST_SUITE_P(Forms, SambaValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// --- values that must change nothing ----------------------------------------------

std::string without_last_byte(std::string value) {
    // Removes the NUL that ends the name in a version 2 record. The value must not be empty, as
    // pop_back on an empty string is undefined.
    value.pop_back();
    return value;
}

class MalformedValue : public ::testing::TestWithParam<ValueCase> {};

// Whatever such a value holds, the word stays the POSIX base's.
TEST_P(MalformedValue, LeavesTheBaseAlone) {
    // The test looks at the applied word and not at the parsed value, so the expected column of
    // the table stays empty. Archive among the bases would catch a value wrongly taken as a
    // record, a bare one a wrongly added bit.
    const DosAttributes parsed = samba(GetParam().value);
    for (const std::uint32_t base : {faArchive, faArchive | faReadOnly, faDirectory, faArchive | faHidden})
        EXPECT_EQ(apply_dos_attributes(base, parsed), base) << hex_bytes(GetParam().value);
}

// SwitchDiffersFromVersion has version 5 followed by 4, and the two must agree. NulThenHex splits
// its literal because "\00" would be read as a single octal escape and swallow the digit 0.
const ValueCase kMalformedCases[] = {
    {"Empty", "", {}},
    {"OneNul", std::string(1, '\0'), {}},
    {"OneByte", "\x05", {}},
    {"StringWithoutNul", "abc", {}},
    {"VersionCutShort", std::string("\0\0\x05", 3), {}},
    {"SwitchMissing", std::string("\0\0\x05\0", 4), {}},
    {"SwitchDiffersFromVersion", std::string("\0\0\x05\0\x04\0\0\0\x11\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0", 24), {}},
    {"UnknownVersion0", samba_record(0, 0x11, 0x04), {}},
    {"UnknownVersion6", samba_record(6, 0x11, 0x04), {}},
    {"Version0xFFFFAsARecord", samba_record(0xFFFF, 0x11, 0x04), {}},
    {"Version2NameWithoutNul", without_last_byte(samba_record(2, 0, 0x04, "", "name")), {}},
    {"HexWithoutDigits", "0x", {}},
    {"HexLeadingSpace", " 0x2", {}},
    {"HexNoPrefix", "06", {}},
    {"HexOnlyX", "x2", {}},
    {"HexJunkFirst", "0xg2", {}},
    {"NulThenHex",
     std::string("\0"
                 "0x2",
                 4),
     {}},
    {"BareWord", le_word(0x02), {}},
};

INSTANTIATE_TEST_SUITE_P(Values, MalformedValue, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// Every record cut short anywhere gives nothing: the reader stops at the end
// of what it has (the sanitizers watch the exact-size copies).
class TruncatedRecord : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(TruncatedRecord, EveryPrefixGivesNothing) {
    // The trailing name matters for version 2 records; the other versions must reject every prefix
    // as well.
    const std::string whole = samba_record(GetParam(), 0x11, 0x06, "", "name");
    // The whole record has to decode first, otherwise the loop below would pass for a record that
    // was never valid.
    ASSERT_EQ(samba(whole), replacing(faHidden | faSysFile));
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(samba(std::string_view(whole).substr(0, size)).present) << "cut at " << size;
}

INSTANTIATE_TEST_SUITE_P(Versions, TruncatedRecord, ::testing::Values(1, 2, 3, 4, 5));

// --- a volume's own word ---------------------------------------------------------

TEST(VolumeWord, IsFourLittleEndianBytesOfWhichFourBitsCount) {
    EXPECT_EQ(parse_dos_word(le_word(0x21)), replacing(faReadOnly | faArchive));
    EXPECT_EQ(parse_dos_word(le_word(0x06)), replacing(faHidden | faSysFile));
    EXPECT_EQ(parse_dos_word(le_word(0x80)), replacing(0));
    EXPECT_EQ(parse_dos_word(le_word(0x2020)), replacing(faArchive));
    EXPECT_EQ(parse_dos_word(le_word(0x10000030)), replacing(faArchive));  // ntfs-3g's index bit, a directory
    // Lengths 0, 1, 3 and 5: the value must have exactly four bytes. The sv suffix keeps the NUL
    // bytes that a plain literal would lose on conversion.
    for (const std::string_view odd : {""sv, "\x04"sv, "\x04\x00\x00"sv, "\x04\x00\x00\x00\x00"sv})
        EXPECT_FALSE(parse_dos_word(ExactValue(odd).view()).present) << odd.size() << " bytes";
}

// --- applying them to the POSIX base --------------------------------------------

struct ApplyCase {
    const char* label;
    std::uint32_t base;
    // Built with replacing or adding, so each row states the effect on the base apart from the
    // form the value was stored in.
    DosAttributes dos;
    std::uint32_t word;
};

class ApplyDos : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyDos, GivesTheWord) { EXPECT_EQ(apply_dos_attributes(GetParam().base, GetParam().dos), GetParam().word); }

// Replacing clears Archive and nothing else. With a base of Archive + ReadOnly and a word that has
// only Archive, ReadOnly stays, since the mode forbids writing whatever the word says. Hidden from
// a dot name and Directory stay in the same way.
const ApplyCase kApplyCases[] = {
    {"WordReplacesArchive", faArchive, replacing(faSysFile), faSysFile},
    {"WordAddsArchiveToADirectory", faDirectory, replacing(faArchive), faDirectory | faArchive},
    {"WordCannotClearDirectory", faDirectory, replacing(0), faDirectory},
    {"WriteBitsKeepReadOnly", faArchive | faReadOnly, replacing(faArchive), faArchive | faReadOnly},
    {"WordSetsReadOnly", faArchive, replacing(faReadOnly | faArchive), faReadOnly | faArchive},
    {"DotNameStaysHidden", faArchive | faHidden, replacing(faArchive), faArchive | faHidden},
    {"HexAdds", faArchive, adding(faHidden | faSysFile), faArchive | faHidden | faSysFile},
    {"HexKeepsReadOnlyAndArchive", faArchive | faReadOnly, adding(faHidden), faArchive | faReadOnly | faHidden},
    {"NothingPresent", faArchive | faReadOnly, DosAttributes{}, faArchive | faReadOnly},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyDos, ::testing::ValuesIn(kApplyCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// --- which file system keeps them where ----------------------------------------

struct SourceCase {
    const char* label;
    // 64 bits wide, because values such as 0xFF534D42 do not fit into a signed 32-bit integer.
    std::int64_t fs_type;
    // Whether the file system answered when asked for the NTFS attribute; it counts only for the
    // types that dos_source_needs_probe accepts.
    bool answers_ntfs_attrib;
    DosSource source;
};

class SourceChoice : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceChoice, ByFileSystemType) {
    EXPECT_EQ(choose_dos_source(GetParam().fs_type, GetParam().answers_ntfs_attrib), GetParam().source);
}

// The two FUSE rows have the same type number and differ only in the answer, which alone tells an
// NTFS volume from another FUSE file system. For Ext4 and Cifs the answer is set to true on
// purpose and must be ignored.
const SourceCase kSourceCases[] = {
    {"Ext4", 0xEF53, false, DosSource::kSamba},
    {"Ext4NeverAskedForNtfs", 0xEF53, true, DosSource::kSamba},
    {"Tmpfs", 0x01021994, false, DosSource::kSamba},
    {"Ntfs3Driver", 0x7366746e, true, DosSource::kNtfs},
    {"OldNtfsDriverThatDoesNotAnswer", 0x5346544e, false, DosSource::kSamba},
    {"FuseNtfs3g", 0x65735546, true, DosSource::kNtfs},
    {"FuseOther", 0x65735546, false, DosSource::kSamba},
    {"Cifs", 0xFF534D42, false, DosSource::kSmbClient},
    {"Smb3", 0xFE534D42, false, DosSource::kSmbClient},
    {"CifsIsNeverAskedForNtfs", 0xFF534D42, true, DosSource::kSmbClient},
    {"Proc", 0x9fa0, false, DosSource::kNone},
    {"Sysfs", 0x62656572, false, DosSource::kNone},
};

INSTANTIATE_TEST_SUITE_P(FileSystems, SourceChoice, ::testing::ValuesIn(kSourceCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// The types refused here are ones where the answer could not change the choice, as the table above
// shows.
TEST(SourceChoice, AskedOnlyOfFuseAndNtfs) {
    EXPECT_TRUE(dos_source_needs_probe(0x65735546));
    EXPECT_TRUE(dos_source_needs_probe(0x7366746e));
    EXPECT_FALSE(dos_source_needs_probe(0xEF53));
    EXPECT_FALSE(dos_source_needs_probe(0xFF534D42));
}

TEST(SourceOfDirectory, FromTheRunningSystem) {
    EXPECT_EQ(dos_source_of_directory("/proc"), DosSource::kNone);
    EXPECT_EQ(dos_source_of_directory("/proc/self"), DosSource::kNone);
}

// The cache decides once per device: a second directory on the same device
// gets the first one's answer, whatever its own would be.
TEST(SourceCache, DecidesOncePerDevice) {
    // The device numbers 42 and 43 are arbitrary keys; the cache does not compare them with the
    // real device of the path.
    DosSourceCache cache;
    EXPECT_EQ(cache.source_of(42, "/proc"), DosSource::kNone);
    // On its own "/" would give something else, as device 43 shows, so kNone can only be the
    // answer stored for "/proc".
    EXPECT_EQ(cache.source_of(42, "/"), DosSource::kNone);
    EXPECT_NE(cache.source_of(43, "/"), DosSource::kNone);
}

}  // namespace
}  // namespace tavrik
