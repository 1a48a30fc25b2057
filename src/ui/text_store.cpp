/*
 * Keeps the text as a list of pieces, each a range in one of two UTF-8 buffers: append fills
 * buffer 0, replace and reset fill buffer 1. An edit splits pieces, takes some out and puts others
 * in, and an undo step keeps the pieces of both sides instead of copies of the text. Positions
 * count UTF-16 units, so a lookup finds the piece by its start and then converts units to bytes
 * through the buffer's line breaks. Bytes that no piece reaches stay until compact drops them.
 */
#include "ui/text_store.h"

#include <algorithm>
#include <utility>

namespace tavrik::ui {

namespace {

// UTF-16 units of the UTF-8 character that starts with `lead`: every lead
// byte counts one, a four-byte character (lead F0..F4) one more; continuation
// bytes count none.
inline std::uint64_t units_of_byte(unsigned char byte) {
    // The bytes 41, C3 A9 and F0 9F 98 80 give 1, 1 + 0 and 2 + 0 + 0 + 0: four units in seven
    // bytes.
    return static_cast<std::uint64_t>((byte & 0xC0) != 0x80) + static_cast<std::uint64_t>(byte >= 0xF0);
}

std::uint64_t units_in(const char* bytes, std::size_t count) {
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < count; ++i) units += units_of_byte(static_cast<unsigned char>(bytes[i]));
    return units;
}

// A buffer is compacted when the bytes no piece can reach pass both this
// floor (so that small edits never copy) and half the bytes still reached:
// it then holds at most 1.5 times what its pieces need, and each compaction
// copies no more than twice the bytes dropped since the last one.
constexpr std::uint64_t kCompactFloorBytes = 1 << 20;

}  // namespace

// Records each break at its own byte and unit, before the break itself is counted: in C3 A9 0A 78
// it is at byte 2, unit 1. Text is added at the end alone, so `breaks` stays in rising order, as
// the binary searches need.
void TextStore::Buffer::add(std::string_view utf8) {
    const std::uint64_t start = bytes.size();
    std::uint64_t unit = units;
    const auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char byte = data[i];
        if (byte == '\n') breaks.push_back({start + i, unit});
        unit += units_of_byte(byte);
    }
    bytes.append(utf8.data(), utf8.size());
    units = unit;
}

// The result is also the index of the first break at or after `byte`. A break at `byte` itself is
// not counted, so a range that starts with one owns it.
std::uint64_t TextStore::Buffer::breaks_before(std::uint64_t byte) const {
    return static_cast<std::uint64_t>(std::lower_bound(breaks.begin(), breaks.end(), byte,
                                                       [](const Break& b, std::uint64_t at) { return b.byte < at; }) -
                                      breaks.begin());
}

// Counts from the last break before `byte`, so the cost follows the length of that line and not
// the size of the buffer.
std::uint64_t TextStore::Buffer::unit_at(std::uint64_t byte) const {
    const std::uint64_t before = breaks_before(byte);
    std::uint64_t from = 0, unit = 0;
    if (before > 0) {
        // A break is one byte and one unit, so the next line starts one past it in both counts.
        from = breaks[before - 1].byte + 1;
        unit = breaks[before - 1].unit + 1;
    }
    return unit + units_in(bytes.data() + from, byte - from);
}

// Walks whole characters from the start of the line that holds `unit`. A unit inside a surrogate
// pair gives the byte where its character starts: with "a", a four-byte character and "b", unit 2
// gives byte 1 and unit 3 gives byte 5. A unit past the end gives the buffer's size.
std::uint64_t TextStore::Buffer::byte_at(std::uint64_t unit) const {
    const auto line = std::lower_bound(breaks.begin(), breaks.end(), unit,
                                       [](const Break& b, std::uint64_t at) { return b.unit < at; });
    std::uint64_t byte = 0, at = 0;
    if (line != breaks.begin()) {
        byte = (line - 1)->byte + 1;
        at = (line - 1)->unit + 1;
    }
    const std::uint64_t end = bytes.size();
    while (byte < end) {
        const std::uint64_t width = units_of_byte(static_cast<unsigned char>(bytes[byte]));
        if (at + width > unit) break;
        at += width;
        ++byte;
        // The rest of the character: continuation bytes count no unit.
        while (byte < end && (static_cast<unsigned char>(bytes[byte]) & 0xC0) == 0x80) ++byte;
    }
    return byte;
}

// Measures the range [from, to) from the buffer itself, as a split needs for its two halves. Both
// ends must lie between characters.
TextStore::Piece TextStore::make_piece(std::uint8_t buffer, std::uint64_t from, std::uint64_t to) const {
    const Buffer& b = buffers_[buffer];
    Piece piece{};
    piece.buffer = buffer;
    piece.byte = from;
    piece.bytes = to - from;
    piece.unit = b.unit_at(from);
    piece.units = b.unit_at(to) - piece.unit;
    piece.first_break = b.breaks_before(from);
    piece.breaks = b.breaks_before(to) - piece.first_break;
    return piece;
}

TextStore::Pos TextStore::units_of(const Pieces& pieces) {
    Pos units = 0;
    for (const Piece& piece : pieces) units += static_cast<Pos>(piece.units);
    return units;
}

// Rebuilds the starts and first lines from piece `first` on, and the totals. It builds on the
// entry before `first`, which must still be right, and its cost grows with the number of pieces
// after it.
void TextStore::reindex(std::size_t first) {
    piece_start_.resize(pieces_.size());
    piece_first_line_.resize(pieces_.size());
    Pos pos = first == 0 ? 0 : piece_start_[first - 1] + static_cast<Pos>(pieces_[first - 1].units);
    std::int64_t line =
        first == 0 ? 0 : piece_first_line_[first - 1] + static_cast<std::int64_t>(pieces_[first - 1].breaks);
    for (std::size_t i = first; i < pieces_.size(); ++i) {
        piece_start_[i] = pos;
        piece_first_line_[i] = line;
        pos += static_cast<Pos>(pieces_[i].units);
        line += static_cast<std::int64_t>(pieces_[i].breaks);
    }
    size_ = pos;
    breaks_ = line;
}

// Finds the last piece that starts at or before `pos`: with starts 0, 5 and 9, position 5 and
// position 8 both give piece 1. A position at or past the end gives the last piece. `pos` must not
// be negative, and for an empty text the 0 returned is no valid index.
std::size_t TextStore::piece_at(Pos pos) const {
    if (pieces_.empty()) return 0;
    const auto after = std::upper_bound(piece_start_.begin(), piece_start_.end(), pos);
    return static_cast<std::size_t>(after - piece_start_.begin()) - 1;
}

// Returns the index of the piece that starts at `pos`, cutting one in two if needed, or the number
// of pieces at the end of the text. A cut shifts the indexes after it, so those found earlier for
// later positions no longer hold.
std::size_t TextStore::split_at(Pos pos) {
    if (pos >= size_) return pieces_.size();
    const std::size_t i = piece_at(pos);
    const Pos offset = pos - piece_start_[i];
    if (offset == 0) return i;
    const Piece whole = pieces_[i];
    const std::uint64_t byte = buffers_[whole.buffer].byte_at(whole.unit + static_cast<std::uint64_t>(offset));
    // A position inside a character splits before it; no piece is empty.
    if (byte == whole.byte) return i;
    pieces_[i] = make_piece(whole.buffer, whole.byte, byte);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   make_piece(whole.buffer, byte, whole.byte + whole.bytes));
    reindex(i);
    return i + 1;
}

TextStore::Pieces TextStore::take_out(Pos from, Pos to) {
    if (from >= to) return {};
    const std::size_t first = split_at(from);
    // Split second: `to` lies after `from`, so this cut cannot shift `first`.
    const std::size_t last = split_at(to);
    Pieces taken(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                 pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    reindex(first);
    return taken;
}

// Inserts the pieces in order, with `i` as the place for the next one. Joining is done with the
// piece before and not with the one after, so text put back into a gap may leave a seam behind it.
void TextStore::put_in(Pos at, const Pieces& pieces) {
    if (pieces.empty()) return;
    std::size_t i = split_at(at);
    std::size_t reindex_from = i;
    for (const Piece& piece : pieces) {
        // A piece that continues the one before it in the same buffer joins
        // it (typing adds one character at a time).
        if (i > 0) {
            Piece& before = pieces_[i - 1];
            // Adjacent bytes in the same buffer are enough to join: a piece over bytes 0 to 3 and
            // one over 3 to 5 become one over 0 to 5.
            if (before.buffer == piece.buffer && before.byte + before.bytes == piece.byte) {
                before.bytes += piece.bytes;
                before.units += piece.units;
                before.breaks += piece.breaks;
                // The lengthened piece keeps its own start, but those after it move.
                reindex_from = std::min(reindex_from, i - 1);
                continue;
            }
        }
        pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i), piece);
        ++i;
    }
    reindex(reindex_from);
}

// Neither half releases bytes or compacts, which undo and redo rely on: the step they hold is in
// neither history list meanwhile, and compact would not find its pieces.
void TextStore::apply(Pos at, Pos remove_units, const Pieces& insert) {
    take_out(at, at + remove_units);
    put_in(at, insert);
}

// Lines count from 0. Line n starts one past break n - 1, so the search is for the piece that
// holds that break. A line past the last gives the end of the text.
TextStore::Pos TextStore::line_start(std::int64_t line) const {
    if (line <= 0) return 0;
    if (line > breaks_) return size_;
    const std::int64_t k = line - 1;  // the break that ends the line before
    const auto after = std::upper_bound(piece_first_line_.begin(), piece_first_line_.end(), k);
    const std::size_t i = static_cast<std::size_t>(after - piece_first_line_.begin()) - 1;
    const Piece& piece = pieces_[i];
    const Break& b =
        buffers_[piece.buffer].breaks[piece.first_break + static_cast<std::uint64_t>(k - piece_first_line_[i])];
    return piece_start_[i] + static_cast<Pos>(b.unit - piece.unit) + 1;
}

// The position of the line's break, which is not part of the line; the last line has none and ends
// with the text.
TextStore::Pos TextStore::line_end(std::int64_t line) const {
    return line + 1 < line_count() ? line_start(line + 1) - 1 : size_;
}

// Counts the breaks before `pos`, so a position on a break belongs to the line it ends, and the
// end of a text that closes with a break is on the empty line after it.
std::int64_t TextStore::line_of(Pos pos) const {
    if (pieces_.empty() || pos <= 0) return 0;
    if (pos >= size_) return breaks_;
    const std::size_t i = piece_at(pos);
    const Piece& piece = pieces_[i];
    const std::uint64_t unit = piece.unit + static_cast<std::uint64_t>(pos - piece_start_[i]);
    const Break* first = buffers_[piece.buffer].breaks.begin() + piece.first_break;
    const Break* found = std::lower_bound(first, first + piece.breaks, unit,
                                          [](const Break& b, std::uint64_t at) { return b.unit < at; });
    return piece_first_line_[i] + (found - first);
}

std::string TextStore::text(Pos from, Pos to) const {
    from = std::clamp<Pos>(from, 0, size_);
    to = std::clamp<Pos>(to, from, size_);
    std::string out;
    if (from == to) return out;
    const std::size_t first = piece_at(from);
    // `to` is exclusive: with `to` itself, a piece that merely starts there would be taken in.
    std::size_t last = piece_at(to - 1);
    std::size_t bytes = 0;
    for (std::size_t i = first; i <= last; ++i) bytes += pieces_[i].bytes;
    out.reserve(bytes);
    for (std::size_t i = first; i <= last; ++i) {
        const Piece& piece = pieces_[i];
        const Buffer& buffer = buffers_[piece.buffer];
        std::uint64_t begin = piece.byte, end = piece.byte + piece.bytes;
        // Just the first and last pieces can be cut. byte_at rounds down to a character's start,
        // so a `from` inside a surrogate pair takes the whole character and a `to` inside one
        // leaves it out.
        if (from > piece_start_[i])
            begin = buffer.byte_at(piece.unit + static_cast<std::uint64_t>(from - piece_start_[i]));
        if (to < piece_start_[i] + static_cast<Pos>(piece.units))
            end = buffer.byte_at(piece.unit + static_cast<std::uint64_t>(to - piece_start_[i]));
        out.append(buffer.bytes.data() + begin, end - begin);
    }
    return out;
}

// An empty text counts as being at a line start. Reading the last byte relies on no piece being
// empty.
bool TextStore::ends_at_line_start() const noexcept {
    if (pieces_.empty()) return true;
    const Piece& last = pieces_.back();
    return buffers_[last.buffer].bytes[last.byte + last.bytes - 1] == '\n';
}

TextStore::Pos TextStore::character_start(Pos pos) const {
    pos = std::clamp<Pos>(pos, 0, size_);
    if (pos == size_) return pos;
    const std::size_t i = piece_at(pos);
    const Pos offset = pos - piece_start_[i];
    if (offset == 0) return pos;  // pieces start at characters
    const Piece& piece = pieces_[i];
    const Buffer& buffer = buffers_[piece.buffer];
    const std::uint64_t unit = piece.unit + static_cast<std::uint64_t>(offset);
    // Going to bytes and back rounds down to the character: if a pair takes units 1 and 2, unit 2
    // gives byte 1, which gives unit 1, so the position moves back by one.
    return pos - static_cast<Pos>(unit - buffer.unit_at(buffer.byte_at(unit)));
}

TextStore::Pos TextStore::character_end(Pos pos) const {
    const Pos start = character_start(pos);
    // Only a surrogate pair holds a position inside it: two units.
    return start == std::clamp<Pos>(pos, 0, size_) ? start : start + 2;
}

// Records no undo step and leaves the history alone: the new text comes after everything, so the
// positions in the steps stay right.
void TextStore::append(std::string_view utf8) {
    if (utf8.empty()) return;
    // Edits write to the other buffer, so text typed between two appends does not come between
    // their bytes here.
    Buffer& buffer = buffers_[0];
    const std::uint64_t byte = buffer.bytes.size();
    const std::uint64_t unit = buffer.units;
    const std::uint64_t first_break = buffer.breaks.size();
    buffer.add(utf8);
    const std::uint64_t units = buffer.units - unit;
    const std::uint64_t breaks = buffer.breaks.size() - first_break;
    // Lines that follow lines appended before extend their piece: a Preview
    // of millions of lines is one piece, its index the buffer's own.
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        // The last piece must reach the end of the buffer as it was before this text. Its start
        // and first line do not change, so the totals are all there is to update and reindex is
        // not needed.
        if (last.buffer == 0 && last.byte + last.bytes == byte) {
            last.bytes += utf8.size();
            last.units += units;
            last.breaks += breaks;
            size_ += static_cast<Pos>(units);
            breaks_ += static_cast<std::int64_t>(breaks);
            return;
        }
    }
    pieces_.push_back({0, byte, utf8.size(), unit, units, first_break, breaks});
    reindex(pieces_.size() - 1);
}

// Swaps the range for the new text and records both sides as one step, or extends the open typing
// step. A range that cuts a surrogate pair is widened to the whole character: with a pair at units
// 1 and 2, 2 to 4 becomes 1 to 4.
void TextStore::replace(Pos from, Pos to, std::string_view utf8, Edit kind) {
    from = character_start(from);
    to = character_end(std::max(from, to));
    // What could be redone is gone: before the new text, so that a
    // compaction need not copy it.
    if (undo_enabled_ && !redo_.empty()) {
        dropped(redo_);
        redo_.clear();
    }
    Pieces inserted;
    if (!utf8.empty()) {
        Buffer& buffer = buffers_[1];
        const std::uint64_t byte = buffer.bytes.size();
        const std::uint64_t unit = buffer.units;
        const std::uint64_t first_break = buffer.breaks.size();
        buffer.add(utf8);
        // The counts before and after the add give the whole piece, so nothing has to be searched
        // or measured again.
        inserted.push_back(
            {1, byte, utf8.size(), unit, buffer.units - unit, first_break, buffer.breaks.size() - first_break});
    }
    Pieces removed = take_out(from, to);
    put_in(from, inserted);
    // With no history to hold them, the removed pieces are the last hold on their bytes, which are
    // counted as dropped at once.
    if (!undo_enabled_) return dropped(removed);
    const Pos inserted_units = units_of(inserted);
    const bool typing = kind == Edit::kTyping && removed.empty();
    // Typing extends the last step if it goes on exactly where that step's text ends: "a" typed at
    // 5 makes a step of one unit, and "b" at 6 joins it since 5 + 1 = 6. After a click elsewhere
    // the sum differs and a new step starts.
    if (typing && typing_open_ && !undo_.empty()) {
        Step& last = undo_.back();
        if (last.at + last.inserted_units == from) {
            last.inserted.insert(last.inserted.end(), inserted.begin(), inserted.end());
            last.inserted_units += inserted_units;
            return;
        }
    }
    if (removed.empty() && inserted.empty()) return;
    undo_.push_back({from, std::move(removed), to - from, std::move(inserted), inserted_units});
    // Typing that replaced a selection goes on as the same step.
    typing_open_ = kind == Edit::kTyping;
}

// Replaces everything, the history included. Steps must go along with the buffers, since their
// pieces point into them.
void TextStore::reset(std::string_view utf8) {
    for (Buffer& buffer : buffers_) buffer.release();
    dropped_bytes_[0] = dropped_bytes_[1] = 0;
    pieces_.clear();
    // With no pieces left this sets the size and the number of breaks to 0.
    reindex(0);
    undo_.clear();
    redo_.clear();
    typing_open_ = false;
    if (utf8.empty()) return;
    Buffer& buffer = buffers_[1];
    const std::uint64_t byte = buffer.bytes.size();
    const std::uint64_t unit = buffer.units;
    const std::uint64_t first_break = buffer.breaks.size();
    buffer.add(utf8);
    pieces_.push_back(
        {1, byte, utf8.size(), unit, buffer.units - unit, first_break, buffer.breaks.size() - first_break});
    reindex(0);
}

// Steps hold plain positions, right only for the text just after the step was made, so they must
// be undone newest first. The caret ends up after the text put back.
bool TextStore::undo(Pos& caret) {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    apply(step.at, step.inserted_units, step.removed);
    caret = step.at + step.removed_units;
    redo_.push_back(std::move(step));
    // Typing after an undo must start a step of its own instead of extending an older one.
    typing_open_ = false;
    return true;
}

// The mirror of undo: takes out what the step removed, puts its new text in again and leaves the
// caret after it.
bool TextStore::redo(Pos& caret) {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    apply(step.at, step.removed_units, step.inserted);
    caret = step.at + step.inserted_units;
    undo_.push_back(std::move(step));
    typing_open_ = false;
    return true;
}

void TextStore::set_undo_enabled(bool enabled) {
    undo_enabled_ = enabled;
    if (!enabled) {
        // Both lists are emptied before the bytes are counted, because compact treats whatever
        // they still hold as reached.
        std::vector<Step> steps = std::move(undo_);
        steps.insert(steps.end(), std::make_move_iterator(redo_.begin()), std::make_move_iterator(redo_.end()));
        undo_.clear();
        redo_.clear();
        typing_open_ = false;
        dropped(steps);
    }
}

// Covers the buffers' bytes and their break entries in use; the pieces and the undo steps are not
// counted.
std::size_t TextStore::buffer_bytes() const noexcept {
    std::size_t bytes = 0;
    for (const Buffer& buffer : buffers_) bytes += buffer.bytes.size() + buffer.breaks.size() * sizeof(Break);
    return bytes;
}

// Adds up all the pieces before testing, so a long list leads to at most one compaction of each
// buffer.
void TextStore::dropped(const Pieces& pieces) {
    bool any[2] = {false, false};
    for (const Piece& piece : pieces) {
        dropped_bytes_[piece.buffer] += piece.bytes;
        any[piece.buffer] = true;
    }
    for (std::uint8_t buffer = 0; buffer < 2; ++buffer)
        if (any[buffer]) compact_if_worth_it(buffer);
}

// Text typed and later deleted is in one step's inserted pieces and in another's removed ones, so
// its bytes may be counted twice. The count is thus a hint for when to measure, not a measure.
void TextStore::dropped(const std::vector<Step>& steps) {
    Pieces pieces;
    for (const Step& step : steps) {
        pieces.insert(pieces.end(), step.removed.begin(), step.removed.end());
        pieces.insert(pieces.end(), step.inserted.begin(), step.inserted.end());
    }
    dropped(pieces);
}

void TextStore::compact_if_worth_it(std::uint8_t buffer) {
    const std::uint64_t held = buffers_[buffer].bytes.size();
    // Double counting can push the count past the buffer's size, and without the limit the
    // subtraction below would wrap around.
    const std::uint64_t dropped = std::min(dropped_bytes_[buffer], held);
    // The count is at least the unreachable bytes: only past the bound is
    // it worth measuring them.
    if (dropped <= kCompactFloorBytes || dropped <= (held - dropped) / 2) return;
    compact(buffer);
}

// Measures what is really reached and, if enough is not, copies the reached ranges to a new buffer
// and points the pieces there. The pointers gathered here lead into the piece lists, so no list
// may grow or shrink until the end.
void TextStore::compact(std::uint8_t buffer) {
    // Every piece over the buffer: the text's and the undo steps'.
    std::vector<Piece*> pieces;
    const auto collect = [&pieces, buffer](Pieces& list) {
        for (Piece& piece : list)
            if (piece.buffer == buffer) pieces.push_back(&piece);
    };
    collect(pieces_);
    for (std::vector<Step>* steps : {&undo_, &redo_}) {
        for (Step& step : *steps) {
            collect(step.removed);
            collect(step.inserted);
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece* a, const Piece* b) { return a->byte < b->byte; });
    // The reached ranges, merged, in the buffer's order.
    struct Range {
        std::uint64_t from, to;
    };
    std::vector<Range> reached;
    std::uint64_t reached_bytes = 0;
    for (const Piece* piece : pieces) {
        // Pieces of the text and of the steps may overlap or touch. Merging them copies shared
        // bytes once and keeps neighbours next to each other.
        if (!reached.empty() && piece->byte <= reached.back().to) {
            reached.back().to = std::max(reached.back().to, piece->byte + piece->bytes);
        } else {
            reached.push_back({piece->byte, piece->byte + piece->bytes});
        }
    }
    for (const Range& range : reached) reached_bytes += range.to - range.from;
    Buffer& old = buffers_[buffer];
    const std::uint64_t unreachable = old.bytes.size() - reached_bytes;
    // The exact figure replaces the estimate even if nothing is copied, so the next drops add to a
    // true count.
    dropped_bytes_[buffer] = unreachable;
    if (unreachable <= kCompactFloorBytes || unreachable <= reached_bytes / 2) return;

    // The reached ranges one after another in a new buffer; each piece
    // moves with its range, its counts unchanged, its places found anew.
    Buffer compacted;
    std::size_t next = 0;  // pieces are in the order of their ranges
    for (const Range& range : reached) {
        const std::uint64_t start = compacted.bytes.size();
        compacted.add(std::string_view(old.bytes.data() + range.from, range.to - range.from));
        // With ranges 0 to 10 and 30 to 50 reached, the second starts at 10 in the new buffer, and
        // a piece at byte 35 moves to 10 + 5 = 15. Units and breaks per piece stay the same, so
        // the text's positions and lines hold and no reindex is needed.
        for (; next < pieces.size() && pieces[next]->byte < range.to; ++next) {
            Piece& piece = *pieces[next];
            piece.byte = start + (piece.byte - range.from);
            piece.unit = compacted.unit_at(piece.byte);
            piece.first_break = compacted.breaks_before(piece.byte);
        }
    }
    // Must come after the last copy, since the ranges are read from the old buffer's bytes.
    old.swap(compacted);
    dropped_bytes_[buffer] = 0;
}

}  // namespace tavrik::ui
