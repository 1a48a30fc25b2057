// What --fields may add to a line: each field's name, its kind (a number or
// a text for the format) and what it costs to read, and a field list parsed
// from its comma-separated names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

enum class Field : std::uint8_t {
    kSize,
    kDepth,
    kAttr,
    kUid,
    kGid,
    kInode,
    kLinks,
    kMtime,
    kAtime,
    kCtime,
    kBtime,
    kAttrs,
    kPath,
    kRel,
    kExt,
    kType,
    kMode,
    kOwner,
    kGroup,
    kTarget,
};

// What a field needs read for each entry beyond its directory's listing.
enum class FieldCost : std::uint8_t {
    kNone,    // the walk knows it already (names, depth)
    kWord,    // the attribute word with every bit exact
    kStatus,  // the entry's status (a stat per entry)
    kBirth,   // the status with the birth time
    kTarget,  // a link's text (one more call per link)
};

struct FieldInfo {
    Field field;
    std::string_view name;
    bool integer;  // a number for %d, %u and %x; else a text for %s
    FieldCost cost;
};

// Every field, in the order the manual and --help give them.
std::span<const FieldInfo> all_fields() noexcept;

const FieldInfo& field_info(Field field) noexcept;

// "size,mtime" into its fields, in order (a name may repeat). On a name
// that is not a field returns nothing and sets `unknown` to it.
std::optional<std::vector<Field>> parse_field_list(std::string_view list, std::string& unknown);

// The names of every field, comma-separated, for messages and help.
std::string field_names_text();

// What the walk must read per entry for `fields`.
struct FieldNeeds {
    bool exact_word = false;  // every bit of the attribute word
    bool status = false;      // EntryDetails: status
    bool birth = false;       // EntryDetails: the birth time too
    bool target = false;      // EntryDetails: a link's text
    bool any_details() const noexcept { return status || birth || target; }
};
FieldNeeds needs_of(std::span<const Field> fields) noexcept;

}  // namespace tavrik
