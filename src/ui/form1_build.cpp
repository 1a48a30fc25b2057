/*
 * Turns the form's table of settings and controls into live children of a TForm1. build_form()
 * drives it: the window's settings and font first, then one pass that creates, names and connects
 * each component, then the member pointers, the drive box's list and the tab order. The object
 * name given in the first pass is the key by which the later steps find a component, so they
 * cannot come earlier. A table that disagrees with the code, say by an unknown handler name or a
 * missing component, ends in std::logic_error while the form is being built.
 */
#include "ui/form1_build.h"

#include <QFont>
#include <QStyle>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/application.h"
#include "ui/form1.h"
#include "ui/form1_resource.h"
#include "ui/memo_append.h"

namespace tavrik::ui {

namespace {

// Pairs a handler's name, as the table spells it, with the member function to call.
struct NamedHandler {
    std::string_view name;
    FormHandler handler;
};

// Names are compared as exact, case-sensitive text, so renaming a handler means changing its
// string here and in the control table. No control row names FormCreate; that name stands in the
// form settings' on_create.
constexpr NamedHandler kHandlers[] = {
    {"DirectoryListBox1Change", &TForm1::DirectoryListBox1Change},
    {"Button2Click", &TForm1::Button2Click},
    {"Button3Click", &TForm1::Button3Click},
    {"Button4Click", &TForm1::Button4Click},
    {"CheckBox1Click", &TForm1::CheckBox1Click},
    {"CheckBox2Click", &TForm1::CheckBox2Click},
    {"CheckBox3Click", &TForm1::CheckBox3Click},
    {"CheckBox4Click", &TForm1::CheckBox4Click},
    {"CheckBox5Click", &TForm1::CheckBox5Click},
    {"CheckBox6Click", &TForm1::CheckBox6Click},
    {"FormCreate", &TForm1::FormCreate},
};

// Captions and the font name hold Japanese text, which the fromLatin1() used for object names
// would garble.
QString text_of(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Must run before any control exists: a label inherits this font from the form, and its
// adjustSize() measures the text in it.
void apply_form_settings(TForm1& form, const FormSettings& settings) {
    form.setWindowTitle(text_of(settings.caption));
    QFont font(text_of(settings.font_family));
    font.setPixelSize(settings.font_pixel_size);
    form.setFont(font);
    // The stored size is the outer one; until the window is shown the frame
    // is unknown, so the client area starts at that size (see
    // fit_outer_size(), which corrects it once the frame is known).
    form.move(settings.left, settings.top);
    form.resize(settings.width, settings.height);
}

void place(QWidget& widget, const ControlRow& row) {
    widget.setGeometry(row.left, row.top, row.width, row.height);
}

// Only left and top of the row last, since adjustSize() replaces the stored width and height. The
// plain text format keeps a caption that looks like markup from being drawn as rich text.
QObject* create_label(TForm1& form, const ControlRow& row) {
    auto* label = new TLabel(&form);
    label->setTextFormat(Qt::PlainText);
    place(*label, row);
    if (row.caption) label->setText(text_of(row.caption));
    label->adjustSize();  // labels size themselves to their text
    return label;
}

QObject* create_directory_list(TForm1& form, const ControlRow& row) {
    auto* list = new TDirectoryListBox(&form);
    place(*list, row);
    // A height of 0 or less counts as not stored and leaves the list's own; DirectoryListBox1
    // stores 16.
    if (row.settings.item_height > 0) list->setItemHeight(row.settings.item_height);
    return list;
}

QObject* create_drive_box(TForm1& form, const ControlRow& row) {
    auto* box = new TDriveComboBox(&form);
    place(*box, row);
    return box;
}

QObject* create_bit_button(TForm1& form, const ControlRow& row) {
    auto* button = new TBitBtn(&form);
    place(*button, row);
    if (row.settings.close_kind) {
        // The close kind brings caption, glyph and action; no handler runs.
        button->setText(text_of(kCloseCaption));
        button->setIcon(form.style()->standardIcon(QStyle::SP_DialogCloseButton));
        // close() sends the window a close event, so closeEvent() still gets to end a running
        // command.
        QObject::connect(button, &QAbstractButton::clicked, &form, &QWidget::close);
    }
    // Comes after the close kind's settings so that a stored caption would win; BitBtn1 stores
    // none and keeps kCloseCaption.
    if (row.caption) button->setText(text_of(row.caption));
    return button;
}

QObject* create_edit(TForm1& form, const ControlRow& row) {
    auto* edit = new TEdit(&form);
    place(*edit, row);
    if (row.caption) edit->setText(text_of(row.caption));
    return edit;
}

QObject* create_button(TForm1& form, const ControlRow& row) {
    auto* button = new TButton(&form);
    place(*button, row);
    if (row.caption) button->setText(text_of(row.caption));
    return button;
}

QObject* create_memo(TForm1& form, const ControlRow& row) {
    auto* memo = new TMemo(&form);
    place(*memo, row);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On or off for good, never as needed, so the width at which lines wrap does not jump when the
    // text outgrows the view.
    memo->setVerticalScrollBarPolicy(row.settings.vertical_scroll_bar ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);  // Tab moves on, as in every other control
    // The memo holds its lines each followed by a line break.
    if (row.caption) memo->setPlainText(QString::fromStdString(memo_append_text(true, {row.caption})));
    return memo;
}

QObject* create_check_box(TForm1& form, const ControlRow& row) {
    auto* box = new TCheckBox(&form);
    place(*box, row);
    if (row.caption) box->setText(text_of(row.caption));
    box->setTristate(row.settings.allow_grayed);
    // Setting the state cannot reach a handler, because bind_event() connects the box only after
    // it has been returned.
    box->setFilterState(row.settings.state);
    return box;
}

// Whatever is returned is already a child of the form, which will delete it. The dialogs are no
// widgets, hence the QObject result.
QObject* create_component(TForm1& form, const ControlRow& row) {
    switch (row.cls) {
    case ControlClass::Label: return create_label(form, row);
    case ControlClass::DirectoryListBox: return create_directory_list(form, row);
    case ControlClass::DriveComboBox: return create_drive_box(form, row);
    case ControlClass::BitBtn: return create_bit_button(form, row);
    case ControlClass::Edit: return create_edit(form, row);
    case ControlClass::Button: return create_button(form, row);
    case ControlClass::Memo: return create_memo(form, row);
    case ControlClass::CheckBox: return create_check_box(form, row);
    case ControlClass::OpenDialog: return new TOpenDialog(&form);
    case ControlClass::SaveDialog: return new TSaveDialog(&form);
    }
    // Reached only by a value outside the cases above. With no default label, the compiler can
    // warn when a new ControlClass lacks its case.
    throw std::logic_error("unknown control class");
}

void bind_event(TForm1& form, QObject& component, const ControlRow& row) {
    if (row.event == ControlEvent::None) return;
    // Looked up now and not at the first click, so that a wrong name in the table stops the
    // building of the form.
    const FormHandler handler = form1_handler(row.handler);
    // The references stay valid after this function returns, since the form owns the component,
    // and the connections below end with the form, their context object. The component reaches the
    // handler as its Sender.
    auto call = [&form, &component, handler] {
        dispatch_handler([&form, &component, handler] { (form.*handler)(&component); });
    };
    if (row.event == ControlEvent::OnClick) {
        // The check boxes pass this cast as well, so they share the path of the push buttons.
        auto* button = qobject_cast<QAbstractButton*>(&component);
        if (!button) throw std::logic_error(std::string("OnClick on a non-button: ") + row.name);
        QObject::connect(button, &QAbstractButton::clicked, &form, call);
    } else {
        auto* list = qobject_cast<TDirectoryListBox*>(&component);
        if (!list) throw std::logic_error(std::string("OnChange on a non-list: ") + row.name);
        QObject::connect(list, &TDirectoryListBox::OnChange, &form, call);
    }
}

// T comes from the member's declared type, so a row with the right name but an unrelated class is
// not found either and throws.
template <typename T>
void bind_member(TForm1& form, T*& member, const char* name) {
    member = form.findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (!member) throw std::logic_error(std::string("form resource lacks ") + name);
}

// A component member added to TForm1 needs a line here besides its table row, or its pointer stays
// null.
void bind_members(TForm1& f) {
    bind_member(f, f.DirectoryListBox1, "DirectoryListBox1");
    bind_member(f, f.DriveComboBox1, "DriveComboBox1");
    bind_member(f, f.BitBtn1, "BitBtn1");
    bind_member(f, f.Edit1, "Edit1");
    bind_member(f, f.OpenDialog1, "OpenDialog1");
    bind_member(f, f.Button2, "Button2");
    bind_member(f, f.Edit2, "Edit2");
    bind_member(f, f.Label1, "Label1");
    bind_member(f, f.SaveDialog1, "SaveDialog1");
    bind_member(f, f.Button4, "Button4");
    bind_member(f, f.Button3, "Button3");
    bind_member(f, f.Memo1, "Memo1");
    bind_member(f, f.Label2, "Label2");
    bind_member(f, f.CheckBox1, "CheckBox1");
    bind_member(f, f.CheckBox2, "CheckBox2");
    bind_member(f, f.CheckBox3, "CheckBox3");
    bind_member(f, f.CheckBox4, "CheckBox4");
    bind_member(f, f.CheckBox5, "CheckBox5");
    bind_member(f, f.CheckBox6, "CheckBox6");
    bind_member(f, f.Label3, "Label3");
    bind_member(f, f.Label4, "Label4");
    bind_member(f, f.Label5, "Label5");
}

// Chains neighbours in rising order: stops 0, 1 and 2 give the pairs (0, 1) and (1, 2). Gaps in
// the numbers do no harm, but equal numbers would land in unspecified order, as std::sort is not
// stable.
void set_tab_order(std::vector<std::pair<int, QWidget*>> stops) {
    std::sort(stops.begin(), stops.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].second, stops[i].second);
    if (!stops.empty()) stops.front().second->setFocus();  // first focus on activation
}

}  // namespace

FormHandler form1_handler(std::string_view name) {
    for (const auto& entry : kHandlers)
        if (entry.name == name) return entry.handler;
    throw std::logic_error("form resource names an unknown handler: " + std::string(name));
}

// If a step throws, the components made so far remain children of the form and are deleted with
// it.
void build_form(TForm1& form) {
    apply_form_settings(form, form1_settings());
    std::vector<std::pair<int, QWidget*>> tab_stops;
    for (const ControlRow& row : form1_controls()) {
        QObject* component = create_component(form, row);
        component->setObjectName(QString::fromLatin1(row.name));
        bind_event(form, *component, row);
        // Labels and dialogs carry -1 and stay out of the tab order.
        if (row.tab >= 0)
            if (auto* widget = qobject_cast<QWidget*>(component)) tab_stops.emplace_back(row.tab, widget);
    }
    // Handlers rely on these pointers: DirectoryListBox1Change, for one, writes through Edit1,
    // which is null until here.
    bind_members(form);
    // A second pass, so that a drive box may name a list whose row comes after its own.
    for (const ControlRow& row : form1_controls()) {
        if (!row.settings.dir_list) continue;
        auto* box = form.findChild<TDriveComboBox*>(QString::fromLatin1(row.name), Qt::FindDirectChildrenOnly);
        auto* list = form.findChild<TDirectoryListBox*>(QString::fromLatin1(row.settings.dir_list),
                                                        Qt::FindDirectChildrenOnly);
        if (!box || !list) throw std::logic_error(std::string("unresolved DirList of ") + row.name);
        box->setDirList(list);
    }
    set_tab_order(std::move(tab_stops));
}

}  // namespace tavrik::ui
