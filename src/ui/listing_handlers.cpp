// The two listing commands of the main window, "Preview" and "save", and the
// window's state while one runs.
#include <QApplication>
#include <QGuiApplication>

#include <utility>

#include "listing/listing_job.h"
#include "listing/path_rules.h"
#include "listing/walk.h"
#include "runtime/exceptions.h"
#include "smb/share_source.h"
#include "ui/application.h"
#include "ui/byte_text.h"
#include "ui/command_run.h"
#include "ui/edit_text.h"
#include "ui/form1.h"
#include "ui/memo_append.h"

namespace tavrik::ui {

namespace {

const std::string kEndMarker = "[End]";

}  // namespace

// A disabled edit loses its selection; the commands leave it alone.
TForm1::EditState TForm1::EditState::of(const QLineEdit& edit) {
    EditState state;
    state.cursor = edit.cursorPosition();
    state.selection_start = edit.selectionStart();
    state.selection_length = edit.selectionLength();
    return state;
}

void TForm1::EditState::restore(QLineEdit& edit) const {
    if (selection_start < 0) {
        edit.setCursorPosition(cursor);
    } else if (cursor == selection_start) {
        edit.setSelection(selection_start + selection_length, -selection_length);
    } else {
        edit.setSelection(selection_start, selection_length);
    }
}

WalkOptions TForm1::walk_options() const {
    WalkOptions options;
    options.masks.attr_ex = attr_ex;
    options.masks.attr_or = attr_or;
    options.format = edit_text(*Edit2);
    return options;
}

WalkOptions TForm1::command_walk_options(const std::string& root) {
    WalkOptions options = walk_options();
    options.source = share_source_for(root, share_logins_->access_for(root));
    read_failures_ = std::make_shared<ReadFailureLog>(root);
    options.on_read_failure = [failures = read_failures_](const ReadFailure& failure) { failures->record(failure); };
    return options;
}

std::string TForm1::normalise_search_path() {
    const std::string path = edit_text(*Edit1);
    const std::string stripped = strip_sep(path);
    if (stripped != path) set_edit_text(*Edit1, stripped);
    return edit_text(*Edit1);
}

bool TForm1::command_running() const noexcept { return command_->running(); }

QList<QWidget*> TForm1::command_inputs() const {
    return {Button4,   Button3,   Button2, CheckBox1, CheckBox2,         CheckBox3,     CheckBox4,
            CheckBox5, CheckBox6, Edit1,   Edit2,     DirectoryListBox1, DriveComboBox1};
}

void TForm1::begin_command() {
    focus_before_command_ = QApplication::focusWidget();
    edit1_before_command_ = EditState::of(*Edit1);
    edit2_before_command_ = EditState::of(*Edit2);
    // Nothing that starts a command or feeds one takes input until it ends,
    // so the commands' order of effects stays as if the window waited.
    for (QWidget* input : command_inputs()) input->setEnabled(false);
    focus_during_command_ = QApplication::focusWidget();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The listing's lines are no edit of the user's: no undo step, and the
    // user's earlier edits can no longer be undone across them.
    Memo1->setUndoRedoEnabled(false);
    title_before_command_ = windowTitle();
    stop_shortcut_->setEnabled(true);
}

void TForm1::end_command() {
    stop_shortcut_->setEnabled(false);
    setWindowTitle(title_before_command_);
    Memo1->setUndoRedoEnabled(true);
    QGuiApplication::restoreOverrideCursor();
    for (QWidget* input : command_inputs()) input->setEnabled(true);
    edit1_before_command_.restore(*Edit1);
    edit2_before_command_.restore(*Edit2);
    // The focus goes back where it was, unless the user has moved it since.
    if (focus_before_command_ && QApplication::focusWidget() == focus_during_command_)
        focus_before_command_->setFocus();
}

void TForm1::stop_command() { command_->stop(); }

// Runs after the command's last lines: the marker for a walk that went to
// its end, the window back as it was, then in the error box (the cursor
// restored first) the error of a failed one (a root that cannot be listed
// among them), or what a complete one could not read. A stopped walk shows
// nothing: the user asked for it.
void TForm1::command_ended(ListingJob::Outcome outcome, const std::exception_ptr& error,
                           const std::optional<std::string>& made) {
    if (made) last_line = *made;
    if (outcome == ListingJob::Outcome::kDone) memo_add_line(*Memo1, kEndMarker);
    end_command();
    const std::shared_ptr<ReadFailureLog> failures = std::move(read_failures_);
    if (error) {
        dispatch_handler([&error] { std::rethrow_exception(error); });
    } else if (outcome == ListingJob::Outcome::kDone && failures && failures->count() != 0) {
        dispatch_handler([&failures] { throw Exception(failures->summary()); });
    }
}

CommandRun::Ended TForm1::on_command_end() {
    return [this](ListingJob::Outcome outcome, std::exception_ptr error, const std::optional<std::string>& made) {
        command_ended(outcome, error, made);
    };
}

void TForm1::tree2memo(std::string dir) {
    command_->start(
        [&dir, options = command_walk_options(dir)](ListingJob::Notify notify) mutable {
            return ListingJob::preview(std::move(dir), std::move(options), std::move(notify));
        },
        [this](const LineBlock& lines, std::size_t first, std::size_t last) {
            memo_add_lines(*Memo1, lines, first, last);
        },
        nullptr, on_command_end());
}

void TForm1::trees(std::string dir, std::string file_path) {
    command_->start(
        [&dir, &file_path, options = command_walk_options(dir)](ListingJob::Notify notify) mutable {
            return ListingJob::save(std::move(file_path), std::move(dir), std::move(options), std::move(notify));
        },
        nullptr,
        [this](std::uint64_t lines) {
            setWindowTitle(title_before_command_ + QStringLiteral(" - %1 lines").arg(lines));
        },
        on_command_end());
}

void TForm1::Button4Click(QObject*) {
    if (command_running()) return;
    const std::string root = normalise_search_path();
    begin_command();
    try {
        tree2memo(root);
    } catch (...) {
        end_command();
        throw;
    }
}

void TForm1::Button3Click(QObject*) {
    if (command_running()) return;
    normalise_search_path();
    if (!SaveDialog1->Execute()) return;
    begin_command();
    try {
        trees(edit_text(*Edit1), bytes_of_text(SaveDialog1->FileName));
    } catch (...) {
        end_command();
        throw;
    }
}

}  // namespace tavrik::ui
