#include "ui/form1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "listing/attr_filter.h"
#include "ui/application.h"
#include "ui/edit_text.h"
#include "ui/window_placement.h"

// The generated form names its parameter after the window object, Form1,
// which the program's global of that name shadows harmlessly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_form1.h"
#pragma GCC diagnostic pop

namespace tavrik::ui {

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Ui::TForm1 form;
    form.setupUi(this);
    // The members in their declared order; the two dialogs, which are no
    // widgets of the form, are made here, after its widgets.
    DirectoryListBox1 = form.DirectoryListBox1;
    DriveComboBox1 = form.DriveComboBox1;
    BitBtn1 = form.BitBtn1;
    Edit1 = form.Edit1;
    OpenDialog1 = new TOpenDialog(this);
    Button2 = form.Button2;
    Edit2 = form.Edit2;
    Label1 = form.Label1;
    SaveDialog1 = new TSaveDialog(this);
    Button4 = form.Button4;
    Button3 = form.Button3;
    Memo1 = form.Memo1;
    Label2 = form.Label2;
    CheckBox1 = form.CheckBox1;
    CheckBox2 = form.CheckBox2;
    CheckBox3 = form.CheckBox3;
    CheckBox4 = form.CheckBox4;
    CheckBox5 = form.CheckBox5;
    CheckBox6 = form.CheckBox6;
    Label3 = form.Label3;
    Label4 = form.Label4;
    Label5 = form.Label5;
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    // What the form cannot store: the drive box's link to its list, and
    // labels that size themselves to their text (in the window's font).
    DriveComboBox1->setDirList(DirectoryListBox1);
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5}) label->adjustSize();
    // The form's size is the outer one, frame included; the memo follows
    // the window's right and bottom edges, and the row of commands under it
    // follows the memo's bottom edge, so that a larger window never hides it.
    keep_outer_geometry(*this, start_position_, size(), {Memo1}, {Button4, Button3, BitBtn1});
    // Drops are the window's: a folder dropped anywhere on it, the edits and
    // the memo included, goes into Edit1.
    setAcceptDrops(true);
    for (QWidget* edit :
         {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Memo1), Memo1->viewport()})
        edit->setAcceptDrops(false);
    command_ = new CommandRun(this);
    share_logins_ = std::make_unique<ShareLogins>(this);
    stop_shortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop_shortcut_->setContext(Qt::WindowShortcut);
    stop_shortcut_->setEnabled(false);
    connect(stop_shortcut_, &QShortcut::activated, this, &TForm1::stop_command);
    bind_handlers();
}

namespace {

// How long closing waits for a running walk to end at its next entry (and
// close the listing file) before the program ends without it.
constexpr std::chrono::milliseconds kCloseGrace{300};

// The one local folder a drag carries, as bytes (file names need not be
// UTF-8, so the URL's percent-encoding is undone byte by byte).
std::optional<std::string> dropped_folder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const QByteArray encoded = urls.front().path(QUrl::FullyEncoded).toLatin1();
    std::string path = QByteArray::fromPercentEncoding(encoded).toStdString();
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return path;
}

}  // namespace

void TForm1::closeEvent(QCloseEvent* event) {
    if (command_running()) {
        command_->abandon(kCloseGrace);
        end_command();  // the cursor and the controls as they were
    }
    event->accept();
}

// Judged as any move of the drag over the window.
void TForm1::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!command_running() && dropped_folder(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<std::string> folder = command_running() ? std::nullopt : dropped_folder(event->mimeData());
    if (!folder) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    set_edit_text(*Edit1, *folder);
}

template <typename Control, typename Signal>
void TForm1::bind(Control* control, Signal signal, void (TForm1::*handler)(QObject*)) {
    connect(control, signal, this,
            [this, control, handler] { dispatch_handler([this, control, handler] { (this->*handler)(control); }); });
}

void TForm1::bind_handlers() {
    bind(DirectoryListBox1, &TDirectoryListBox::OnChange, &TForm1::DirectoryListBox1Change);
    bind(Button2, &QAbstractButton::clicked, &TForm1::Button2Click);
    bind(Button4, &QAbstractButton::clicked, &TForm1::Button4Click);
    bind(Button3, &QAbstractButton::clicked, &TForm1::Button3Click);
    bind(CheckBox1, &QAbstractButton::clicked, &TForm1::CheckBox1Click);
    bind(CheckBox2, &QAbstractButton::clicked, &TForm1::CheckBox2Click);
    bind(CheckBox3, &QAbstractButton::clicked, &TForm1::CheckBox3Click);
    bind(CheckBox4, &QAbstractButton::clicked, &TForm1::CheckBox4Click);
    bind(CheckBox5, &QAbstractButton::clicked, &TForm1::CheckBox5Click);
    bind(CheckBox6, &QAbstractButton::clicked, &TForm1::CheckBox6Click);
}

void TForm1::DirectoryListBox1Change(QObject*) { set_edit_text(*Edit1, DirectoryListBox1->Directory()); }

void TForm1::Button2Click(QObject*) {
    if (OpenDialog1->Execute()) set_edit_text(*Edit1, OpenDialog1->FileName);
}

void TForm1::CheckBox1Click(QObject*) { calc_attr(); }
void TForm1::CheckBox2Click(QObject*) { calc_attr(); }
void TForm1::CheckBox3Click(QObject*) { calc_attr(); }
void TForm1::CheckBox4Click(QObject*) { calc_attr(); }
void TForm1::CheckBox5Click(QObject*) { calc_attr(); }
void TForm1::CheckBox6Click(QObject*) { calc_attr(); }

void TForm1::calc_attr() {
    const FilterStates states = {CheckBox1->filterState(), CheckBox2->filterState(), CheckBox3->filterState(),
                                 CheckBox4->filterState(), CheckBox5->filterState(), CheckBox6->filterState()};
    const AttrMasks masks = masks_from_states(states);
    attr_or = masks.attr_or;
    attr_ex = masks.attr_ex;
    // Each label keeps its left edge and sizes itself to the new text.
    Label3->setText(QString::fromStdString(or_label(masks)));
    Label3->adjustSize();
    Label4->setText(QString::fromStdString(ex_label(masks)));
    Label4->adjustSize();
}

void TForm1::FormCreate(QObject*) {
    calc_attr();
    set_edit_text(*Edit1, DirectoryListBox1->Directory());
}

}  // namespace tavrik::ui
