/*
 * Holds the main window's stored settings and its controls as compile-time tables, which
 * build_form() reads through the two functions at the end. Each row gives a component's class,
 * place, tab number, caption, extra settings and handler. The links between rows and to the code
 * are plain names, resolved only when the form is built, so a misspelt one compiles and then
 * throws.
 */
#include "ui/form1_resource.h"

#include <array>

namespace tavrik::ui {

namespace {

using C = ControlClass;
using E = ControlEvent;
using F = FilterState;

// Width and height include the window frame. The widest controls, Edit2 and Memo1, end at 312 +
// 385 = 697, which leaves 12 of the 709 pixels for the right margin and the frame.
constexpr FormSettings kForm1 = {
    .left = 286, .top = 113, .width = 709, .height = 312,
    .caption = "Tavrik ver 1.0",
    .font_family = "ＭＳ Ｐゴシック",
    .font_pixel_size = 12,
    .on_create = "FormCreate",
};

// These boxes start grayed. The starting states matter beyond looks: FormCreate() runs
// calc_attr(), which derives the first masks and the texts of Label3 and Label4 from them.
constexpr ControlSettings kGrayedBox = {.allow_grayed = true, .state = F::Grayed};
// Can be grayed too, but starts in the default state of ControlSettings.
constexpr ControlSettings kThreeStateBox = {.allow_grayed = true};

// Components are created in row order, while the tab column alone decides the tab order and, by
// its lowest number, the first focus: DirectoryListBox1. A null caption leaves the control's text
// as its class or kind sets it.
constexpr std::array kControls = std::to_array<ControlRow>({
    // name                 class               left top  w    h    tab caption
    {"Label1",            C::Label,            296,   8,  70,  12, -1, "Format String", {}, E::None, nullptr},
    {"Label2",            C::Label,              8,   8,  62,  12, -1, "Search Path", {}, E::None, nullptr},
    {"Label3",            C::Label,            208, 240,  16,  12, -1, "OR", {}, E::None, nullptr},
    {"Label4",            C::Label,            208, 264,  14,  12, -1, "EX", {}, E::None, nullptr},
    {"Label5",            C::Label,            208,  72,  75,  12, -1, "出力オプション", {}, E::None, nullptr},
    {"DirectoryListBox1", C::DirectoryListBox,  16,  48, 185, 185,  0, nullptr,
     {.item_height = 16}, E::OnChange, "DirectoryListBox1Change"},
    {"DriveComboBox1",    C::DriveComboBox,     16, 240, 185,  18,  1, nullptr,
     {.dir_list = "DirectoryListBox1"}, E::None, nullptr},
    {"BitBtn1",           C::BitBtn,           472, 232,  97,  25,  2, nullptr,
     {.close_kind = true}, E::None, nullptr},
    {"Edit1",             C::Edit,              16,  24, 185,  20,  3, "/tmp", {}, E::None, nullptr},
    {"Button2",           C::Button,           208,  24,  73,  25,  4, "Reference", {}, E::OnClick, "Button2Click"},
    {"Edit2",             C::Edit,             312,  24, 385,  20,  5, "%s/%s", {}, E::None, nullptr},
    {"Button4",           C::Button,           312, 232,  57,  25,  6, "Preview", {}, E::OnClick, "Button4Click"},
    {"Button3",           C::Button,           392, 232,  57,  25,  7, "save", {}, E::OnClick, "Button3Click"},
    {"Memo1",             C::Memo,             312,  64, 385, 153,  8, "Memo1",
     {.vertical_scroll_bar = true}, E::None, nullptr},
    {"CheckBox1",         C::CheckBox,         208,  96,  97,  17,  9, "ReadOnly", kGrayedBox, E::OnClick, "CheckBox1Click"},
    {"CheckBox2",         C::CheckBox,         208, 120,  97,  17, 10, "Hidden", kGrayedBox, E::OnClick, "CheckBox2Click"},
    {"CheckBox3",         C::CheckBox,         208, 144,  97,  17, 11, "System", kThreeStateBox, E::OnClick, "CheckBox3Click"},
    {"CheckBox4",         C::CheckBox,         208, 168,  97,  17, 12, "Volume", kThreeStateBox, E::OnClick, "CheckBox4Click"},
    {"CheckBox5",         C::CheckBox,         208, 192,  97,  17, 13, "Directory", kGrayedBox, E::OnClick, "CheckBox5Click"},
    {"CheckBox6",         C::CheckBox,         208, 216,  97,  17, 14, "Archive", kGrayedBox, E::OnClick, "CheckBox6Click"},
    // The dialogs are no windows of the form: no place, no tab.
    {"OpenDialog1",       C::OpenDialog,         0,   0,   0,   0, -1, nullptr, {}, E::None, nullptr},
    {"SaveDialog1",       C::SaveDialog,         0,   0,   0,   0, -1, nullptr, {}, E::None, nullptr},
});

}  // namespace

// build_form() applies the other fields but does not run on_create.
const FormSettings& form1_settings() {
    return kForm1;
}

// The span views a constant with static storage, so callers may keep it and its rows for the whole
// run.
std::span<const ControlRow> form1_controls() {
    return kControls;
}

}  // namespace tavrik::ui
