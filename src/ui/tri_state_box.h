// A tri-state filter box whose click cycle is unchecked -> grayed -> checked.
#pragma once

#include <QCheckBox>

#include "listing/attr_filter.h"

namespace tavrik::ui {

// Qt's partially-checked state stands for "grayed". A click (mouse or space
// bar) advances the state by one step of next_filter_state() and only then
// emits clicked(), so a handler bound to clicked() reads the new state.
// Setting the state from code emits no clicked().
class TriStateBox : public QCheckBox {
    Q_OBJECT

public:
    explicit TriStateBox(QWidget* parent = nullptr);

    FilterState filterState() const noexcept;
    void setFilterState(FilterState state);

protected:
    void nextCheckState() override;
};

Qt::CheckState to_check_state(FilterState state) noexcept;
FilterState to_filter_state(Qt::CheckState state) noexcept;

}  // namespace tavrik::ui
