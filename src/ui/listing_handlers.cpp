// The two listing commands of the main window, "Preview" and "save".
#include <QGuiApplication>

#include "listing/background_walk.h"
#include "listing/line_sink.h"
#include "listing/listing_commands.h"
#include "listing/path_rules.h"
#include "listing/walk.h"
#include "runtime/text_file.h"
#include "ui/byte_text.h"
#include "ui/edit_text.h"
#include "ui/form1.h"
#include "ui/memo_append.h"

namespace tavrik::ui {

namespace {

const std::string kEndMarker = "[End]";

// The wait cursor for the length of a command; also restored when the
// command ends with an error, before the error box shows.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

WalkOptions TForm1::walk_options() const {
    WalkOptions options;
    options.masks.attr_ex = attr_ex;
    options.masks.attr_or = attr_or;
    options.format = edit_text(*Edit2);
    return options;
}

std::string TForm1::normalise_search_path() {
    const std::string path = edit_text(*Edit1);
    const std::string stripped = strip_sep(path);
    if (stripped != path) set_edit_text(*Edit1, stripped);
    return edit_text(*Edit1);
}

// The walk runs on a thread of its own while this thread adds its lines to
// the memo in large chunks as they come, so the two overlap; the handler
// still runs to its end without processing events. Lines made before an
// error reach the memo before the error leaves here.
void TForm1::tree2memo(std::string dir) {
    walk_in_background(dir, walk_options(), [this](std::vector<std::string>& lines) {
        if (!lines.empty()) last_line = lines.back();
        memo_add_lines(*Memo1, lines);
    });
}

void TForm1::trees(std::string dir, TextFile& file) {
    FileSink to_file(file);
    LastLineSink sink(to_file, last_line);
    walk_tree(dir, walk_options(), sink);
}

void TForm1::Button4Click(QObject*) {
    const std::string root = normalise_search_path();
    const WaitCursor waiting;
    tree2memo(root);
    memo_add_line(*Memo1, kEndMarker);
}

void TForm1::Button3Click(QObject*) {
    normalise_search_path();
    if (!SaveDialog1->Execute()) return;
    const WaitCursor waiting;
    TextFile file;
    open_listing_file(file, bytes_of_text(SaveDialog1->FileName));
    trees(edit_text(*Edit1), file);
    close_listing_file(file);
    memo_add_line(*Memo1, kEndMarker);
}

}  // namespace tavrik::ui
