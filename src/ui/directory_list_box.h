// The directory list: the path down to the current directory and its subdirectories.
#pragma once

#include <QListWidget>

#include <string>

class QKeyEvent;
class QMouseEvent;
class QShowEvent;

namespace tavrik::ui {

// Shows, top to bottom: "/", each directory on the path down to Directory,
// Directory itself, then the subdirectories of Directory sorted by name
// without regard to case (".", "..", names beginning "." and directories
// whose DOS attributes say hidden or system are left out), indented by depth.
//
// Directory is the process's current directory: read at creation, set by
// opening an entry (double-click, or Enter while the list has the focus) or
// by setDirectory. A single click or an arrow key only moves the selection.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)

public:
    // Takes the process's current directory as Directory; fires no OnChange.
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The absolute path, bytes as getcwd reports them ("/" at the root;
    // empty only when the current directory could not be read at creation).
    std::string Directory() const { return directory_; }

    // Makes `path` the process's current directory, reads Directory back
    // from the system, rebuilds the entries and fires OnChange. A refusal
    // throws EInOutError with the code of the refused change (2 for a
    // directory that does not exist) and changes nothing.
    void setDirectory(const std::string& path);

    // The height of every row in pixels.
    void setItemHeight(int pixels);
    int itemHeight() const noexcept { return item_height_; }

    // The full path that the entry in `row` opens; empty for no such row.
    std::string entryPath(int row) const;

    // Opens the entry in `row`: nothing when its path equals Directory,
    // otherwise setDirectory (and its exception).
    void openEntry(int row);

signals:
    // After every change of Directory; never at creation.
    void OnChange();

protected:
    // A double-click or Enter opens the entry from a queued call, just after
    // the input event is done: an exception from the change of directory then
    // leaves that call's event for the application's dispatch (which shows it
    // in the error box) without unwinding through the toolkit's input
    // handling, which is not built to be unwound.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Brings the current row (Directory) into view, down and sideways.
    void showEvent(QShowEvent* event) override;

private:
    void openPath(const std::string& path);
    void openLater(int row);
    void rebuild();
    void keepCurrentInView();

    std::string directory_;
    int item_height_ = 16;
};

}  // namespace tavrik::ui
