// The two listing commands of the main window, "Preview" and "save".
#include "listing/line_sink.h"
#include "listing/listing_commands.h"
#include "listing/path_rules.h"
#include "listing/walk.h"
#include "runtime/text_file.h"
#include "ui/edit_text.h"
#include "ui/form1.h"
#include "ui/memo_append.h"

namespace tavrik::ui {

namespace {

const std::string kEndMarker = "[End]";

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

// The walk collects its lines first and the memo takes them in one edit: the
// window does not repaint during a walk anyway, and one insertion is far
// cheaper than one per line. Lines made before an error still reach the memo.
void TForm1::tree2memo(std::string dir) {
    MemoSink sink;
    try {
        walk_tree(dir, walk_options(), sink, last_line);
    } catch (...) {
        memo_add_lines(*Memo1, sink.lines());
        throw;
    }
    memo_add_lines(*Memo1, sink.lines());
}

void TForm1::trees(std::string dir, TextFile& file) {
    walk_to_file(dir, walk_options(), file, last_line);
}

void TForm1::Button4Click(QObject*) {
    const std::string root = normalise_search_path();
    tree2memo(root);
    memo_add_line(*Memo1, kEndMarker);
}

void TForm1::Button3Click(QObject*) {
    normalise_search_path();
    if (!SaveDialog1->Execute()) return;
    TextFile file;
    open_listing_file(file, SaveDialog1->FileName.toStdString());
    trees(edit_text(*Edit1), file);
    close_listing_file(file);
    memo_add_line(*Memo1, kEndMarker);
}

}  // namespace tavrik::ui
