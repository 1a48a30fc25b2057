// The memo's text, at the scale of a Preview of millions of entries: no Qt,
// so that it is tested on its own.
//
// Two buffers of UTF-8 that grow at their ends (and are compacted when
// much of one is no longer reached, see below): the lines appended by the
// listing commands, and whatever the user types or pastes. Beside each an index of
// its line breaks. The text is a list of pieces over the two (a piece table):
// an edit in the middle splits a piece and adds one, and copies nothing of the
// rest. Positions count UTF-16 code units, as Qt counts text, so that the
// widget, input methods and screen readers share them.
//
// Only the user's edits are recorded for undo; appends record nothing. An
// undo step holds pieces, not text, so undoing the deletion of a million
// lines copies none of them.
//
// What each operation costs, for a text of P pieces (one per stretch of
// appended lines or of the user's text between edits) and B line breaks, an
// edit of n bytes, a line of W bytes around the position:
// - append: O(n) time; n bytes and 16 per line break. Lines that follow
//   appended lines extend their piece, so a Preview is one piece.
// - replace: O(n + W + log P) to place it and O(P) to renumber the pieces
//   after it; n bytes and 16 per break in the user's buffer, at most two
//   more pieces of 56 bytes, and an undo step of the removed pieces (56
//   bytes each, no text). Typing at the end of the last typing step grows
//   that step and its piece.
// - undo, redo: O(P + the step's pieces); nothing copied.
// - line_start, line_of: O(log P + log B); line_end the same.
// - text(from, to): O(log P + W + the bytes returned).
// - character_start, character_end: O(log P + W).
// Bytes that no piece and no undo step reaches any longer (a paste undone,
// then the redo given up) are given back by compacting their buffer, in
// time linear in what stays, once they outweigh half of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/growing_array.h"

namespace tavrik::ui {

class TextStore {
public:
    using Pos = std::int64_t;  // UTF-16 code units from the start of the text

    // What made an edit, for undo: consecutive typing is one step.
    enum class Edit : std::uint8_t { kTyping, kOther };

    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    Pos size() const noexcept { return size_; }
    // Line breaks plus one: an empty text, or one ending in a break, ends
    // with an empty line.
    std::int64_t line_count() const noexcept { return breaks_ + 1; }
    Pos line_start(std::int64_t line) const;
    // Where the line's text ends: before its line break, or the text's end.
    Pos line_end(std::int64_t line) const;
    std::int64_t line_of(Pos pos) const;

    // The text from `from` to `to` as UTF-8.
    std::string text(Pos from, Pos to) const;
    std::string text() const { return text(0, size_); }
    std::string line_text(std::int64_t line) const { return text(line_start(line), line_end(line)); }
    // Empty, or ending in a line break.
    bool ends_at_line_start() const noexcept;
    // `pos` (within the text) moved back (forward) to the start of its
    // character when it falls between the two halves of a surrogate pair.
    // Every edit takes its ends through these, so no piece starts or ends
    // inside a character.
    Pos character_start(Pos pos) const;
    Pos character_end(Pos pos) const;

    // Adds valid UTF-8 at the end, recording no undo step.
    void append(std::string_view utf8);

    // The user's edit: [from, to) becomes `utf8` (valid UTF-8), one undo
    // step unless undo is off. Clears what could be redone.
    void replace(Pos from, Pos to, std::string_view utf8, Edit kind = Edit::kOther);
    // The whole text becomes `utf8`; no undo step, the undo history cleared,
    // the memory of the text before given back.
    void reset(std::string_view utf8);

    bool can_undo() const noexcept { return !undo_.empty(); }
    bool can_redo() const noexcept { return !redo_.empty(); }
    // Undoes (redoes) the last step; `caret` receives where the caret goes:
    // after the text the step put back. False when there was none.
    bool undo(Pos& caret);
    bool redo(Pos& caret);
    // Off: edits record nothing and the history is cleared (as
    // QTextDocument's undo switch does).
    void set_undo_enabled(bool enabled);
    bool undo_enabled() const noexcept { return undo_enabled_; }
    // Ends the current typing step, so that the next typing is a step of its own.
    void close_undo_step() noexcept { typing_open_ = false; }

    // The bytes the store holds for the text: both buffers and their
    // indexes of line breaks (not the pieces, nor the undo steps).
    std::size_t buffer_bytes() const noexcept;

private:
    struct Break {
        std::uint64_t byte;  // of the '\n' in its buffer
        std::uint64_t unit;  // UTF-16 units before it in its buffer
    };
    struct Buffer {
        GrowingArray<char> bytes;
        GrowingArray<Break> breaks;
        std::uint64_t units = 0;
        void add(std::string_view utf8);
        // UTF-16 units before `byte` (a character boundary).
        std::uint64_t unit_at(std::uint64_t byte) const;
        // The byte where unit `unit` starts (rounded down to a character).
        std::uint64_t byte_at(std::uint64_t unit) const;
        void release() noexcept {
            bytes.release();
            breaks.release();
            units = 0;
        }
        // Breaks before `byte`.
        std::uint64_t breaks_before(std::uint64_t byte) const;
        void swap(Buffer& other) noexcept {
            bytes.swap(other.bytes);
            breaks.swap(other.breaks);
            std::swap(units, other.units);
        }
    };
    struct Piece {
        std::uint8_t buffer;
        std::uint64_t byte;  // start in its buffer
        std::uint64_t bytes;
        std::uint64_t unit;  // UTF-16 units before it in its buffer
        std::uint64_t units;
        std::uint64_t first_break;  // index in its buffer's breaks
        std::uint64_t breaks;
    };
    using Pieces = std::vector<Piece>;
    struct Step {
        Pos at = 0;
        Pieces removed;
        Pos removed_units = 0;
        Pieces inserted;
        Pos inserted_units = 0;
    };

    Piece make_piece(std::uint8_t buffer, std::uint64_t from, std::uint64_t to) const;
    // The piece that holds `pos`: pos lies in [start, start + units), or the
    // end of the last piece for pos == size().
    std::size_t piece_at(Pos pos) const;
    // Makes a piece start at `pos`; returns its index (pieces_.size() at the end).
    std::size_t split_at(Pos pos);
    Pieces take_out(Pos from, Pos to);
    void put_in(Pos at, const Pieces& pieces);
    // Recomputes the piece starts from piece `first` on.
    void reindex(std::size_t first);
    void apply(Pos at, Pos remove_units, const Pieces& insert);
    static Pos units_of(const Pieces& pieces);
    // Pieces that no longer appear in the text or in any undo step: their
    // bytes may be unreachable now. Compacts a buffer once its unreachable
    // bytes outweigh a share of what it holds.
    void dropped(const Pieces& pieces);
    void dropped(const std::vector<Step>& steps);
    void compact_if_worth_it(std::uint8_t buffer);
    void compact(std::uint8_t buffer);

    Buffer buffers_[2];  // 0: appended lines, 1: the user's text
    Pieces pieces_;
    std::vector<Pos> piece_start_;                // UTF-16 position of each piece
    std::vector<std::int64_t> piece_first_line_;  // breaks before each piece
    Pos size_ = 0;
    std::int64_t breaks_ = 0;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool undo_enabled_ = true;
    bool typing_open_ = false;  // the last undo step is typing that may go on
    // Per buffer, the bytes of the pieces dropped since it was last measured:
    // at least what became unreachable.
    std::uint64_t dropped_bytes_[2] = {0, 0};
};

}  // namespace tavrik::ui
