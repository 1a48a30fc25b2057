// TForm1: the main window with its controls, handlers and the attribute masks.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "listing/listing_job.h"
#include "listing/read_failures.h"
#include "listing/walk.h"
#include "ui/bit_btn.h"
#include "ui/command_run.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/file_dialogs.h"
#include "ui/memo_view.h"
#include "ui/share_logins.h"
#include "ui/tri_state_box.h"

namespace tavrik::ui {

// The controls by the kinds the form resource names them with.
using TLabel = QLabel;
using TEdit = QLineEdit;
using TButton = QPushButton;
using TMemo = MemoView;
using TCheckBox = TriStateBox;

// The main window, built from its form (form1.ui): every control is a child
// widget at a fixed position (no layout), with the settings the form stores;
// only the memo grows and shrinks with the window. The constructor builds
// the form, makes the two dialogs and binds every handler (bind_handlers); it
// runs none of them: FormCreate is the creator's to call (create_main_form).
// All behaviour lies in the handlers; exceptions they raise go to the
// application's error box.
//
// A listing command runs on while the event loop does (CommandRun): the
// click starts it, its lines arrive between other events, Escape stops it,
// closing the window ends it with the program. Meanwhile the controls that
// start a command or feed one are disabled. A folder dropped on the window
// goes into Edit1 as "Reference" would put it.
class TForm1 : public QWidget {
    Q_OBJECT
    // Where the window opens (its frame's top-left corner, screen pixels).
    Q_PROPERTY(QPoint startPosition READ startPosition WRITE setStartPosition)

public:
    explicit TForm1(QWidget* parent = nullptr);

    QPoint startPosition() const noexcept { return start_position_; }
    void setStartPosition(QPoint position) noexcept { start_position_ = position; }

    // The components, owned by the window; declared in this order, created
    // in the form's order (form1.ui), the dialogs last.
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TDriveComboBox* DriveComboBox1 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TEdit* Edit1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TButton* Button2 = nullptr;
    TEdit* Edit2 = nullptr;
    TLabel* Label1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TButton* Button4 = nullptr;
    TButton* Button3 = nullptr;
    TMemo* Memo1 = nullptr;
    TLabel* Label2 = nullptr;
    TCheckBox* CheckBox1 = nullptr;
    TCheckBox* CheckBox2 = nullptr;
    TCheckBox* CheckBox3 = nullptr;
    TCheckBox* CheckBox4 = nullptr;
    TCheckBox* CheckBox5 = nullptr;
    TCheckBox* CheckBox6 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    // The listing line most recently made by a walk (bytes); set when the
    // command's walk is over.
    std::string last_line;
    std::uint32_t attr_ex = 0;
    std::uint32_t attr_or = 0;

    // Edit1 := the directory list's Directory.
    void DirectoryListBox1Change(QObject* Sender);
    // "Reference": the open dialog; a confirmed name goes into Edit1.
    void Button2Click(QObject* Sender);
    // "save": normalise Edit1, ask for the listing file, then start the
    // command that writes the listing; "[End]" in the memo at its end.
    void Button3Click(QObject* Sender);
    // "Preview": normalise Edit1, start the command that lists the tree into
    // the memo; "[End]" at its end.
    void Button4Click(QObject* Sender);
    // Starts the walk from `dir` into the memo: the walk on a thread of its
    // own, its lines added in chunks as they come.
    void tree2memo(std::string dir);
    // Starts the save's work: the listing file at `file_path` opened, the
    // walk from `dir` into it, the file closed; the window title counts the
    // lines written.
    void trees(std::string dir, std::string file_path);
    void CheckBox1Click(QObject* Sender);
    void CheckBox2Click(QObject* Sender);
    void CheckBox3Click(QObject* Sender);
    void CheckBox4Click(QObject* Sender);
    void CheckBox5Click(QObject* Sender);
    void CheckBox6Click(QObject* Sender);
    // Derives attr_ex and attr_or from the six boxes and rewrites Label3/Label4.
    void calc_attr();
    // Run once after the form is built: calc_attr, then Edit1 := Directory.
    void FormCreate(QObject* Sender);

    // Whether a listing command is under way (started and not yet ended).
    bool command_running() const noexcept;

protected:
    // Closing ends a running walk with the window (the listing file closed).
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Every event of the form's controls that has a handler, bound to it.
    void bind_handlers();
    template <typename Control, typename Signal>
    void bind(Control* control, Signal signal, void (TForm1::*handler)(QObject*));

    WalkOptions walk_options() const;
    // walk_options() with the login for `root` when it is a share's, and
    // the failures of the walk from `root` kept in a fresh read_failures_.
    WalkOptions command_walk_options(const std::string& root);
    // Cuts one trailing "/" from Edit1 and writes it back if it changed;
    // returns Edit1's text afterwards.
    std::string normalise_search_path();

    // The controls that start a command or change its input.
    QList<QWidget*> command_inputs() const;
    void begin_command();
    void end_command();
    void stop_command();
    void command_ended(ListingJob::Outcome outcome, const std::exception_ptr& error,
                       const std::optional<std::string>& made);
    CommandRun::Ended on_command_end();

    QPoint start_position_;
    CommandRun* command_ = nullptr;
    QShortcut* stop_shortcut_ = nullptr;  // Escape, while a command runs
    // Caret and selection of an edit.
    struct EditState {
        int cursor = 0;
        int selection_start = -1;
        int selection_length = 0;
        static EditState of(const QLineEdit& edit);
        void restore(QLineEdit& edit) const;
    };
    EditState edit1_before_command_;
    EditState edit2_before_command_;
    QPointer<QWidget> focus_before_command_;
    QPointer<QWidget> focus_during_command_;
    QString title_before_command_;
    std::unique_ptr<ShareLogins> share_logins_;
    // What the running command's walk could not read; shared with its
    // walking thread, read at the command's end.
    std::shared_ptr<ReadFailureLog> read_failures_;
};

// The program's one window (owned by the application's main routine).
extern TForm1* Form1;

}  // namespace tavrik::ui
