#include "ui/tri_state_box.h"

namespace tavrik::ui {

Qt::CheckState to_check_state(FilterState state) noexcept {
    switch (state) {
        case FilterState::Checked: return Qt::Checked;
        case FilterState::Grayed: return Qt::PartiallyChecked;
        case FilterState::Unchecked: break;
    }
    return Qt::Unchecked;
}

FilterState to_filter_state(Qt::CheckState state) noexcept {
    switch (state) {
        case Qt::Checked: return FilterState::Checked;
        case Qt::PartiallyChecked: return FilterState::Grayed;
        case Qt::Unchecked: break;
    }
    return FilterState::Unchecked;
}

TriStateBox::TriStateBox(QWidget* parent) : QCheckBox(parent) {}

FilterState TriStateBox::filterState() const noexcept { return to_filter_state(checkState()); }

void TriStateBox::setFilterState(FilterState state) { setCheckState(to_check_state(state)); }

// Qt's own tri-state cycle happens to run in the same order today; the cycle
// is spelled out here so that it does not hang on that.
void TriStateBox::nextCheckState() {
    if (!isTristate()) return QCheckBox::nextCheckState();
    setFilterState(next_filter_state(filterState()));
}

}  // namespace tavrik::ui
