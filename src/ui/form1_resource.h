// The form resource of the main window: its own settings and the control table.
#pragma once

#include <span>

#include "listing/attr_filter.h"

namespace tavrik::ui {

enum class ControlClass {
    Label, DirectoryListBox, DriveComboBox, BitBtn, Edit, Button, Memo, CheckBox,
    OpenDialog, SaveDialog,
};

// The one event a control can have bound (none, OnClick or OnChange).
enum class ControlEvent { None, OnClick, OnChange };

// Settings beyond place, tab and caption; the defaults mean "nothing stored".
struct ControlSettings {
    int item_height = 0;                  // directory list: row height
    const char* dir_list = nullptr;       // drive box: the list it drives
    bool close_kind = false;              // button of the close kind
    bool allow_grayed = false;            // check box: three states
    FilterState state = FilterState::Unchecked;
    bool vertical_scroll_bar = false;     // memo: a vertical scroll bar
};

// One component. Positions are client coordinates in pixels; tab < 0 means
// no place in the tab order; caption is the caption, the edit's text or the
// memo's one line, nullptr when nothing is stored.
struct ControlRow {
    const char* name;
    ControlClass cls;
    int left, top, width, height;
    int tab;
    const char* caption;
    ControlSettings settings;
    ControlEvent event;
    const char* handler;
};

struct FormSettings {
    int left, top, width, height;  // outer size: frame and title bar included
    const char* caption;
    const char* font_family;
    int font_pixel_size;
    const char* on_create;
};

const FormSettings& form1_settings();

// The components in resource order, which is also the order of creation.
std::span<const ControlRow> form1_controls();

}  // namespace tavrik::ui
