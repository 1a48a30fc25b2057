/*
 * Each given position is snapped to the start of its character by the store before it is kept, so
 * caret and anchor do not split one.
 */
#include "ui/memo_caret.h"

namespace tavrik::ui {

MemoCaret::Change MemoCaret::move(Pos pos, bool keep_anchor) {
    const Pos old_caret = caret_, old_anchor = anchor_;
    // The goal column stays as it is here; a move that should forget it resets it through
    // set_goal_x().
    caret_ = store_.character_start(pos);
    if (!keep_anchor) anchor_ = caret_;
    return changed(old_caret, old_anchor);
}

MemoCaret::Change MemoCaret::select(Pos anchor, Pos caret) {
    const Pos old_caret = caret_, old_anchor = anchor_;
    anchor_ = store_.character_start(anchor);
    caret_ = store_.character_start(caret);
    goal_x_ = -1;
    return changed(old_caret, old_anchor);
}

void MemoCaret::place(Pos pos) {
    caret_ = anchor_ = store_.character_start(pos);
    goal_x_ = -1;
}

MemoCaret::Change MemoCaret::changed(Pos old_caret, Pos old_anchor) const noexcept {
    Change change;
    change.caret = caret_ != old_caret;
    // Ordered ends are compared: going from anchor 2, caret 5 to anchor 5, caret 2 reports no
    // selection change.
    change.selection = std::min(caret_, anchor_) != std::min(old_caret, old_anchor) ||
                       std::max(caret_, anchor_) != std::max(old_caret, old_anchor);
    return change;
}

}  // namespace tavrik::ui
