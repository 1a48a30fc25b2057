// TForm1: the main window with its controls, handlers and the attribute masks.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <string>

#include "listing/walk.h"
#include "ui/bit_btn.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/file_dialogs.h"
#include "ui/tri_state_box.h"

namespace tavrik {
class TextFile;
}

namespace tavrik::ui {

// The controls by the kinds the form resource names them with.
using TLabel = QLabel;
using TEdit = QLineEdit;
using TButton = QPushButton;
using TMemo = QPlainTextEdit;
using TCheckBox = TriStateBox;

// The main window, built from its form (form1.ui): every control is a child
// widget at a fixed position (no layout, so resizing moves nothing), with
// the settings the form stores. The constructor builds the form, makes the
// two dialogs and binds every handler (bind_handlers); it runs none of them:
// FormCreate is the creator's to call (create_main_form). All behaviour lies
// in the handlers; exceptions they raise go to the application's error box.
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
    // The listing line most recently made by a walk (bytes); a Preview sets
    // it when its walk is over.
    std::string last_line;
    std::uint32_t attr_ex = 0;
    std::uint32_t attr_or = 0;

    // Edit1 := the directory list's Directory.
    void DirectoryListBox1Change(QObject* Sender);
    // "Reference": the open dialog; a confirmed name goes into Edit1.
    void Button2Click(QObject* Sender);
    // "save": normalise Edit1, ask for the listing file, write the listing,
    // then "[End]" in the memo.
    void Button3Click(QObject* Sender);
    // "Preview": normalise Edit1, list the tree into the memo, then "[End]".
    void Button4Click(QObject* Sender);
    // The walk from `dir` into the memo: the walk on a thread of its own,
    // its lines added here in chunks as they come; returns (or throws the
    // walk's error) once the walk is over and every line is in the memo.
    void tree2memo(std::string dir);
    // The walk from `dir` into the open listing file.
    void trees(std::string dir, TextFile& file);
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

private:
    // Every event of the form's controls that has a handler, bound to it.
    void bind_handlers();
    template <typename Control, typename Signal>
    void bind(Control* control, Signal signal, void (TForm1::*handler)(QObject*));

    WalkOptions walk_options() const;
    // Cuts one trailing "/" from Edit1 and writes it back if it changed;
    // returns Edit1's text afterwards.
    std::string normalise_search_path();

    QPoint start_position_;
};

// The program's one window (owned by the application's main routine).
extern TForm1* Form1;

}  // namespace tavrik::ui
