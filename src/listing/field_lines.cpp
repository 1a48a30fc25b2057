#include "listing/field_lines.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "listing/field_values.h"
#include "listing/record_encoding.h"

namespace tavrik {
namespace {

std::vector<bool> kinds_of(const std::vector<Field>& fields) {
    std::vector<bool> strings;
    for (const Field field : fields) strings.push_back(!field_info(field).integer);
    return strings;
}

// getpwuid_r's and getgrgid_r's buffer: their own hint, or a size that
// holds any ordinary entry.
std::size_t name_buffer_size(int which) noexcept {
    const long hint = ::sysconf(which);
    constexpr std::size_t kFallback = 16384;
    return hint > 0 ? static_cast<std::size_t>(hint) : kFallback;
}

// The name of user or group `id`, looked up once: getpwuid_r or getgrgid_r
// (`lookup`) into a buffer of the size `which` hints; the number where the
// database has no name.
template <typename Entry, typename Lookup>
const std::string& cached_name(std::unordered_map<std::uint32_t, std::string>& cache, std::uint32_t id, int which,
                               Lookup lookup, char* Entry::*name) {
    auto [at, inserted] = cache.try_emplace(id);
    if (!inserted) return at->second;
    std::string buffer(name_buffer_size(which), '\0');
    Entry entry{};
    Entry* found = nullptr;
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) at->second = found->*name;
    else at->second = std::to_string(id);
    return at->second;
}

}  // namespace

FieldLines::FieldLines(Style style, std::string format, std::vector<Field> fields, bool utc,
                       bool sink_ends_lines_in_crlf)
    : style_(style),
      fields_(std::move(fields)),
      utc_(utc),
      sink_crlf_(sink_ends_lines_in_crlf),
      needs_(needs_of(fields_)),
      format_(std::move(format), kinds_of(fields_)),
      sums_sizes_(std::find(fields_.begin(), fields_.end(), Field::kSize) != fields_.end()),
      texts_(fields_.size()) {}

std::string FieldLines::header() const {
    if (style_ != Style::kCsv) return {};
    std::string out = "path";
    for (const Field field : fields_) {
        out.push_back(',');
        append_csv_field(out, field_info(field).name);
    }
    if (!sink_crlf_) out.push_back('\r');
    return out;
}

const std::string& FieldLines::user_name(std::uint32_t uid) {
    return cached_name<passwd>(users_, uid, _SC_GETPW_R_SIZE_MAX, ::getpwuid_r, &passwd::pw_name);
}

const std::string& FieldLines::group_name(std::uint32_t gid) {
    return cached_name<group>(groups_, gid, _SC_GETGR_R_SIZE_MAX, ::getgrgid_r, &group::gr_name);
}

bool FieldLines::value_of(std::size_t i, const EntryView& entry, std::int64_t& number) {
    // What a source did not fill reads as nothing: 0 and empty texts.
    static const EntryDetails kNone{};
    const EntryDetails& details = entry.details != nullptr ? *entry.details : kNone;
    std::string& text = texts_[i];
    text.clear();
    switch (fields_[i]) {
        case Field::kSize: number = static_cast<std::int64_t>(details.size); return true;
        case Field::kDepth: number = entry.depth; return true;
        case Field::kAttr: number = entry.record.word & faAnyFile; return true;
        case Field::kUid: number = details.uid; return true;
        case Field::kGid: number = details.gid; return true;
        case Field::kInode: number = static_cast<std::int64_t>(details.inode); return true;
        case Field::kLinks: number = static_cast<std::int64_t>(details.links); return true;
        case Field::kMtime:
            if (details.known) append_time(text, details.mtime, utc_);
            return false;
        case Field::kAtime:
            if (details.known) append_time(text, details.atime, utc_);
            return false;
        case Field::kCtime:
            if (details.known) append_time(text, details.ctime, utc_);
            return false;
        case Field::kBtime:
            if (details.has_btime) append_time(text, details.btime, utc_);
            return false;
        case Field::kAttrs: append_attribute_letters(text, entry.record.word); return false;
        case Field::kPath: text.append(entry.directory).append("/").append(entry.name); return false;
        case Field::kRel: relative_path(entry, text); return false;
        case Field::kExt: text.append(extension(entry.name)); return false;
        case Field::kType:
            // The entry itself: a link is "l" whatever it leads to.
            if (entry.record.link) text.push_back('l');
            else if (details.known) text.push_back(type_letter(details.mode));
            return false;
        case Field::kMode:
            if (details.known) append_mode(text, details.mode);
            return false;
        case Field::kOwner:
            if (details.known) text.append(user_name(details.uid));
            return false;
        case Field::kGroup:
            if (details.known) text.append(group_name(details.gid));
            return false;
        case Field::kTarget: text.append(details.target); return false;
    }
    return false;
}

void FieldLines::make_line(std::string& out, const EntryView& entry) {
    if (sums_sizes_ && entry.details != nullptr) size_sum_ += entry.details->size;
    if (style_ == Style::kFormat) {
        args_.clear();
        args_.emplace_back(entry.directory);
        args_.emplace_back(entry.name);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            std::int64_t number = 0;
            args_.push_back(value_of(i, entry, number) ? FormatArg::wide(number) : FormatArg(texts_[i]));
        }
        format_.format_into(out, args_);
        return;
    }
    path_.assign(entry.directory).append("/").append(entry.name);
    out.clear();
    if (style_ == Style::kCsv) {
        append_csv_field(out, path_);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            std::int64_t number = 0;
            out.push_back(',');
            if (value_of(i, entry, number)) out.append(std::to_string(number));
            else append_csv_field(out, texts_[i]);
        }
        if (!sink_crlf_) out.push_back('\r');
        return;
    }
    out.append("{\"path\": ");
    append_json_string(out, path_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::int64_t number = 0;
        out.append(", ");
        append_json_string(out, field_info(fields_[i]).name);
        out.append(": ");
        if (value_of(i, entry, number)) out.append(std::to_string(number));
        else append_json_string(out, texts_[i]);
    }
    out.push_back('}');
}

}  // namespace tavrik
