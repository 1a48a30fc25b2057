// A filter box: with tristate set (the form's AllowGrayed) its click cycle is
// unchecked -> grayed -> checked.
#pragma once

#include <QCheckBox>

#include "listing/attr_filter.h"

namespace tavrik::ui {

// Qt's partially-checked state stands for "grayed". A click (mouse or space
// bar) on a tristate box advances the state by one step of
// next_filter_state(), on any other box toggles it as QCheckBox does, and
// only then emits clicked(), so a handler bound to clicked() reads the new
// state. Setting the state from code emits no clicked().
class TriStateBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(tavrik::FilterState filterState READ filterState WRITE setFilterState)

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
