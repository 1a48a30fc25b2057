// The memo for screen readers: its text, caret and selection, and edits,
// through Qt's accessibility interfaces (text and editable text).
#pragma once

namespace tavrik::ui {

// Registers the factory that gives each MemoView its interface; once per
// process, before the first memo is asked for one (MemoView does it).
void install_memo_accessibility();

}  // namespace tavrik::ui
