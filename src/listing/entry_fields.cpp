/*
 * One constant table describes the fields, and every function here answers from it: finding a
 * field by name, joining the names, adding up what a choice of fields costs to read. A list is
 * parsed into Field values first; needs_of then turns such values into the flags for what is read
 * per entry.
 */
#include "listing/entry_fields.h"

#include <array>

namespace tavrik {
namespace {

constexpr bool kInteger = true;
constexpr bool kText = false;

// The rows must follow the order of Field's enumerators, since field_info uses the value as an
// index: kUid is 3, so it has to be the fourth row.
constexpr std::array kFields = {
    FieldInfo{Field::kSize, "size", kInteger, FieldCost::kStatus},
    FieldInfo{Field::kDepth, "depth", kInteger, FieldCost::kNone},
    FieldInfo{Field::kAttr, "attr", kInteger, FieldCost::kWord},
    FieldInfo{Field::kUid, "uid", kInteger, FieldCost::kStatus},
    FieldInfo{Field::kGid, "gid", kInteger, FieldCost::kStatus},
    FieldInfo{Field::kInode, "inode", kInteger, FieldCost::kStatus},
    FieldInfo{Field::kLinks, "links", kInteger, FieldCost::kStatus},
    FieldInfo{Field::kMtime, "mtime", kText, FieldCost::kStatus},
    FieldInfo{Field::kAtime, "atime", kText, FieldCost::kStatus},
    FieldInfo{Field::kCtime, "ctime", kText, FieldCost::kStatus},
    FieldInfo{Field::kBtime, "btime", kText, FieldCost::kBirth},
    FieldInfo{Field::kAttrs, "attrs", kText, FieldCost::kWord},
    FieldInfo{Field::kPath, "path", kText, FieldCost::kNone},
    FieldInfo{Field::kRel, "rel", kText, FieldCost::kNone},
    FieldInfo{Field::kExt, "ext", kText, FieldCost::kNone},
    FieldInfo{Field::kType, "type", kText, FieldCost::kStatus},
    FieldInfo{Field::kMode, "mode", kText, FieldCost::kStatus},
    FieldInfo{Field::kOwner, "owner", kText, FieldCost::kStatus},
    FieldInfo{Field::kGroup, "group", kText, FieldCost::kStatus},
    FieldInfo{Field::kTarget, "target", kText, FieldCost::kTarget},
};

}  // namespace

std::span<const FieldInfo> all_fields() noexcept { return kFields; }

const FieldInfo& field_info(Field field) noexcept {
    // The table is in the enumeration's order.
    return kFields[static_cast<std::size_t>(field)];
}

// An empty name matches no field, so an empty list, "size," and "size,,uid" all fail, with
// `unknown` left empty. On success `unknown` is not touched.
std::optional<std::vector<Field>> parse_field_list(std::string_view list, std::string& unknown) {
    std::vector<Field> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        // In "size,uid" the comma is at 4: the first pass takes four characters from 0, the second
        // starts at 5, finds no comma and takes the rest.
        const std::string_view name = list.substr(begin, comma == std::string_view::npos ? list.npos : comma - begin);
        const FieldInfo* found = nullptr;
        for (const FieldInfo& info : kFields)
            if (info.name == name) found = &info;
        if (found == nullptr) {
            unknown = name;
            return std::nullopt;
        }
        fields.push_back(found->field);
        if (comma == std::string_view::npos) return fields;
        // After a trailing comma this equals the list's length, which substr still accepts.
        begin = comma + 1;
    }
}

std::string field_names_text() {
    std::string text;
    for (const FieldInfo& info : kFields) {
        if (!text.empty()) text += ", ";
        text += info.name;
    }
    return text;
}

// Flags are only ever set, so order and repeats in `fields` make no difference: size with btime
// gives status and birth.
FieldNeeds needs_of(std::span<const Field> fields) noexcept {
    FieldNeeds needs;
    for (const Field field : fields) {
        switch (field_info(field).cost) {
            case FieldCost::kNone: break;
            case FieldCost::kWord: needs.exact_word = true; break;
            case FieldCost::kStatus: needs.status = true; break;
            case FieldCost::kBirth: needs.status = needs.birth = true; break;
            case FieldCost::kTarget: needs.status = needs.target = true; break;
        }
    }
    return needs;
}

}  // namespace tavrik
