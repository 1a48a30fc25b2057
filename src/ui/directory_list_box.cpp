#include "ui/directory_list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "runtime/attribute_word.h"
#include "runtime/current_directory.h"
#include "runtime/dir_search.h"
#include "ui/byte_text.h"

namespace tavrik::ui {
namespace {

constexpr int kPathRole = Qt::UserRole;       // QByteArray: the entry's full path
constexpr int kDepthRole = Qt::UserRole + 1;  // int: levels below "/"
constexpr int kIndentPerLevel = 8;

int indent(const QModelIndex& index) { return index.data(kDepthRole).toInt() * kIndentPerLevel; }

// Paints each row shifted right by its depth, at the list's row height, with
// room for its whole name however deep it is. The current row of a focused
// list gets a focus frame of its own (styles draw theirs faintly, or only
// after a Tab), so the keyboard's place always shows.
class IndentDelegate : public QStyledItemDelegate {
public:
    explicit IndentDelegate(TDirectoryListBox& list) : QStyledItemDelegate(&list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
        if (option.state & QStyle::State_HasFocus) paint_focus_frame(*painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize natural = QStyledItemDelegate::sizeHint(option, index);
        return {natural.width() + indent(index), list_.itemHeight()};
    }

private:
    // A dotted frame round the row's icon and name, in the colour of its text.
    void paint_focus_frame(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const int width = QStyledItemDelegate::sizeHint(option, index).width();
        const QRect frame = QRect(option.rect.left(), option.rect.top(), width, option.rect.height()) & option.rect;
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter.save();
        painter.setPen(
            QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.restore();
    }

    TDirectoryListBox& list_;
};

struct Subdirectory {
    std::string name;
    QString shown;
};

// The visible subdirectories of `directory`: the search leaves out hidden
// (names beginning "." among them) and system entries when only the
// Directory bit is asked for; files still come and are dropped here.
std::vector<Subdirectory> visible_subdirectories(const std::string& directory) {
    std::vector<Subdirectory> found;
    const std::string pattern = directory + (directory.ends_with('/') ? "*.*" : "/*.*");
    TSearchRec rec;
    for (int rc = FindFirst(pattern, faDirectory, rec); rc == 0; rc = FindNext(rec)) {
        if ((rec.Attr & faDirectory) == 0 || rec.Name == "." || rec.Name == "..") continue;
        QString shown = text_of_bytes(rec.Name);
        found.push_back({std::move(rec.Name), std::move(shown)});
    }
    FindClose(rec);
    std::sort(found.begin(), found.end(), [](const Subdirectory& a, const Subdirectory& b) {
        const int folded = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return found;
}

QByteArray bytes_of(const std::string& text) { return {text.data(), static_cast<qsizetype>(text.size())}; }

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are as wide as their indent and name: deep folders scroll
    // sideways instead of shrinking to "…" or to nothing.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(false);
    setTextElideMode(Qt::ElideNone);
    directory_ = current_directory().value_or(std::string());
    rebuild();
}

void TDirectoryListBox::setDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0) throw_directory_error(errno);
    std::optional<std::string> now = current_directory();
    if (!now) throw_directory_error(errno);  // changed into a directory that then vanished
    directory_ = std::move(*now);
    rebuild();
    emit OnChange();
}

void TDirectoryListBox::setItemHeight(int pixels) {
    item_height_ = std::max(pixels, 1);
    doItemsLayout();
}

std::string TDirectoryListBox::entryPath(int row) const {
    const QListWidgetItem* entry = item(row);
    if (entry == nullptr) return {};
    return entry->data(kPathRole).toByteArray().toStdString();
}

void TDirectoryListBox::openEntry(int row) {
    if (item(row) != nullptr) openPath(entryPath(row));
}

void TDirectoryListBox::openPath(const std::string& path) {
    // Our volumes tell case apart, so the paths are compared as bytes.
    if (path == directory_) return;
    setDirectory(path);
}

void TDirectoryListBox::openLater(int row) {
    if (item(row) == nullptr) return;
    // The path, not the row: an earlier queued open may rebuild the list first.
    QMetaObject::invokeMethod(
        this, [this, path = entryPath(row)] { openPath(path); }, Qt::QueuedConnection);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) openLater(index.row());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        openLater(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::rebuild() {
    clear();
    const QIcon root_icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon& icon, const QString& text, const std::string& path, int depth) {
        auto* entry = new QListWidgetItem(icon, text, this);
        entry->setData(kPathRole, bytes_of(path));
        entry->setData(kDepthRole, depth);
        entry->setToolTip(text);
        return entry;
    };

    add(root_icon, QStringLiteral("/"), "/", 0);
    int depth = 0;
    // One entry per component of Directory: "/a/b" gives "/a", then "/a/b".
    for (std::size_t start = 1; start < directory_.size();) {
        std::size_t end = directory_.find('/', start);
        if (end == std::string::npos) end = directory_.size();
        if (end > start) {
            const std::string name = directory_.substr(start, end - start);
            add(open_icon, text_of_bytes(name), directory_.substr(0, end), ++depth);
        }
        start = end + 1;
    }
    setCurrentRow(count() - 1);  // Directory itself

    if (!directory_.empty()) {
        const std::string prefix = directory_.ends_with('/') ? directory_ : directory_ + "/";
        for (const Subdirectory& sub : visible_subdirectories(directory_))
            add(closed_icon, sub.shown, prefix + sub.name, depth + 1);
    }
    keepCurrentInView();
}

void TDirectoryListBox::keepCurrentInView() {
    QListWidgetItem* current = currentItem();
    if (current == nullptr || !isVisible()) return;  // showEvent() comes back here
    executeDelayedItemsLayout();
    updateGeometries();
    scrollToItem(current);
    // Sideways: the row's icon and name (after its indent) in view, its
    // beginning first when it is wider than the list.
    const QModelIndex index = indexFromItem(current);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    constexpr int kMargin = 2;  // keeps the focus frame's edges in view too
    const int left = std::max(indent(index) - kMargin, 0);
    const int right = itemDelegate()->sizeHint(option, index).width() + kMargin;
    QScrollBar* bar = horizontalScrollBar();
    const int width = viewport()->width();
    int value = bar->value();
    if (right - value > width) value = right - width;
    if (left < value) value = left;
    bar->setValue(value);
}

void TDirectoryListBox::showEvent(QShowEvent* event) {
    QListWidget::showEvent(event);
    keepCurrentInView();
}

}  // namespace tavrik::ui
