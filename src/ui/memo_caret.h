// The memo's caret and selection: two positions on characters of the text,
// and the column the caret keeps while it moves up and down. No Qt: the
// widget turns what changed into its signals and repaints.
#pragma once

#include <algorithm>

#include "ui/text_store.h"

namespace tavrik::ui {

class MemoCaret {
public:
    using Pos = TextStore::Pos;

    // What a move changed.
    struct Change {
        bool caret = false;      // the caret's position
        bool selection = false;  // the selected range
        bool any() const noexcept { return caret || selection; }
    };

    // Positions in `store`, which outlives the caret.
    explicit MemoCaret(const TextStore& store) noexcept : store_(store) {}

    Pos position() const noexcept { return caret_; }
    Pos anchor() const noexcept { return anchor_; }
    bool has_selection() const noexcept { return caret_ != anchor_; }
    Pos selection_start() const noexcept { return std::min(caret_, anchor_); }
    Pos selection_end() const noexcept { return std::max(caret_, anchor_); }

    // Moves the caret to `pos` (within the text, at the start of the
    // character that holds it); the anchor goes with it unless `keep_anchor`.
    Change move(Pos pos, bool keep_anchor);
    // Selects from `anchor` to `caret`, each placed as by move(); the column
    // is forgotten.
    Change select(Pos anchor, Pos caret);
    // After an edit of the text: no selection, the caret at `pos`, the
    // column forgotten.
    void place(Pos pos);

    // The column (pixels from the line's left) that moving up and down
    // keeps; -1 when there is none yet.
    int goal_x() const noexcept { return goal_x_; }
    void set_goal_x(int x) noexcept { goal_x_ = x; }

private:
    Change changed(Pos old_caret, Pos old_anchor) const noexcept;

    const TextStore& store_;
    Pos caret_ = 0;
    Pos anchor_ = 0;
    int goal_x_ = -1;
};

}  // namespace tavrik::ui
