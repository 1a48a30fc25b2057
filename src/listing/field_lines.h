// The lines of --fields, --csv and --json: each entry's fields computed
// from its record, its details and its place in the walk, then formatted
// with the format string (after the two arguments the window knows), or
// written as a CSV record or a JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/entry_fields.h"
#include "listing/entry_line.h"
#include "runtime/format.h"

namespace tavrik {

class FieldLines final : public EntryLineMaker {
public:
    enum class Style { kFormat, kCsv, kJson };

    // `sink_ends_lines_in_crlf`: the sink itself ends each line in CR LF (a
    // listing file), so a CSV record needs no CR of its own.
    FieldLines(Style style, std::string format, std::vector<Field> fields, bool utc, bool sink_ends_lines_in_crlf);

    FieldNeeds needs() const noexcept override { return needs_; }
    void make_line(std::string& out, const EntryView& entry) override;

    // CSV's header row, its line end as a record's; empty for the other styles.
    std::string header() const;

    // Whether `size` is a field, and the sum of the sizes of the lines made.
    bool sums_sizes() const noexcept { return sums_sizes_; }
    std::uint64_t size_sum() const noexcept { return size_sum_; }

private:
    // Field `i`'s value: an integer into `number` (true), or its text into
    // texts_[i] (false).
    bool value_of(std::size_t i, const EntryView& entry, std::int64_t& number);
    const std::string& user_name(std::uint32_t uid);
    const std::string& group_name(std::uint32_t gid);

    const Style style_;
    const std::vector<Field> fields_;
    const bool utc_;
    const bool sink_crlf_;
    const FieldNeeds needs_;
    const LineFormat format_;
    const bool sums_sizes_;
    std::uint64_t size_sum_ = 0;
    std::vector<std::string> texts_;  // one scratch text per field
    std::vector<FormatArg> args_;
    std::string path_;  // scratch
    std::unordered_map<std::uint32_t, std::string> users_, groups_;
};

}  // namespace tavrik
