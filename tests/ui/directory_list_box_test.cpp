// The directory list: its entries for a current directory, what opens an
// entry and what does not, and a refused change of directory.
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "runtime/exceptions.h"
#include "support/temp_tree.h"
#include "ui/byte_text.h"
#include "ui/directory_list_box.h"
#include "ui_test_support.h"

using tavrik::EInOutError;
using tavrik::testing::TempTree;
using tavrik::ui::TDirectoryListBox;
using tavrik::ui::text_of_bytes;

namespace {

std::string cwd() { return tavrik::testing::current_directory(); }
std::string real(const std::string& path) { return tavrik::testing::real_path(path); }

// "/" and every directory on the way down to `dir` ("/", "/a", "/a/b" for "/a/b").
QStringList path_down_to(const std::string& dir) {
    // The root is returned early because the loop would find no further slash in "/" and add it a
    // second time.
    QStringList paths{"/"};
    if (dir == "/") return paths;
    // For "/a/b" the first slash found is at 2, giving "/a"; the next search finds none, and
    // substr up to npos gives the whole "/a/b". The loop must stop there, since npos + 1 wraps to
    // 0 and the search would start over.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        paths << QString::fromStdString(dir.substr(0, slash));
        if (slash == std::string::npos) break;
    }
    return paths;
}

// The paths in row order, as text, so that a name that is not UTF-8 can still be compared without
// loss.
QStringList entry_paths(const TDirectoryListBox& list) {
    QStringList paths;
    for (int row = 0; row < list.count(); ++row) paths << text_of_bytes(list.entryPath(row));
    return paths;
}

// How many pixels of `image` in `band` are of about `colour`.
int pixels_like(const QImage& image, const QRect& band, const QColor& colour) {
    // Clipping keeps pixelColor inside the image; a band wholly outside gives an empty area and a
    // count of 0.
    const QRect area = band & image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The differences of the three channels are added up and must stay below 60: 20, 20
            // and 19 count as alike, 20, 20 and 20 do not. This lets slightly blended edges of
            // letters pass.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                60)
                ++count;
        }
    return count;
}
bool band_has(const QImage& image, const QRect& band, const QColor& colour) {
    return pixels_like(image, band, colour) > 0;
}

QStringList entry_texts(const TDirectoryListBox& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
    return texts;
}

}  // namespace

// Each test row gets a new tree and a list built in one of its directories. The current directory
// belongs to the whole process, and both the list and the tests change it, so init remembers it
// and cleanup puts it back. Most tests watch four things together: the OnChange count,
// Directory(), the process's directory and the rows.
class DirectoryListBoxTest : public QObject {
    Q_OBJECT

    std::string start_dir;
    // Optional so that init can build a tree for each row and cleanup can delete it at a chosen
    // moment.
    std::optional<TempTree> tree;
    std::string top;  // tree/top, resolved as getcwd reports it

    // The list takes its starting directory from the process, so the chdir has to come before the
    // construction. Returns null when the chdir fails, which callers check with QVERIFY. The list
    // is shown at a fixed size because the tests click on row rectangles and grab pixels.
    std::unique_ptr<TDirectoryListBox> list_in(const std::string& dir) {
        if (::chdir(dir.c_str()) != 0) return nullptr;
        auto list = std::make_unique<TDirectoryListBox>();
        list->resize(185, 185);
        list->show();
        return list;
    }

    // Gives -1 when no row has exactly this path. The path must be spelled as the list spells it,
    // that is, starting from the resolved directory.
    int row_of(const TDirectoryListBox& list, const std::string& path) {
        return static_cast<int>(entry_paths(list).indexOf(QString::fromStdString(path)));
    }

private slots:
    // Qt Test calls this before each data row, not just once per test function, so changes a row
    // makes to the tree never reach the next one.
    void init() {
        start_dir = cwd();
        tree.emplace();
        // The names mix upper and lower case to test the sorting, and the last one is not valid
        // UTF-8.
        for (const char* dir : {"top/beta/inner", "top/Alpha", "top/gamma", "top/.hidden", "top/dos_hidden",
                                "top/dos_system", "top/dos_archive", "top/Zeta", "top/\xff\xfe"})
            tree->dir(dir);
        tree->file("top/file.txt");
        // Link targets are relative to the folder holding the link, so this one leads to top/beta,
        // while "missing" leads nowhere.
        tree->link("top/link_to_dir", "beta");
        tree->link("top/dangling", "missing");
        top = real(tree->path("top"));
    }
    void cleanup() {
        // Leave the tree before deleting it; otherwise the process would stand in a removed
        // directory and the next init could not read its starting point.
        QVERIFY(::chdir(start_dir.c_str()) == 0);
        tree.reset();
    }

    void entries_for_the_current_directory_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<bool>("needs_xattrs");
        // What is absent matters as much as the order: .hidden, dos_hidden, dos_system, the
        // dangling link and the plain file must not be listed, while a link to a directory is. The
        // odd bytes sort after the letters.
        QTest::newRow("subdirectories sorted without regard to case")
            << "top"
            << QStringList{"Alpha", "beta", "dos_archive", "gamma", "link_to_dir", "Zeta", text_of_bytes("\xff\xfe")}
            << true;
        QTest::newRow("one subdirectory") << "top/beta" << QStringList{"inner"} << false;
        QTest::newRow("no subdirectories") << "top/beta/inner" << QStringList{} << false;
    }
    void entries_for_the_current_directory() {
        QFETCH(QString, dir);
        QFETCH(QStringList, children);
        QFETCH(bool, needs_xattrs);
        // Just the row that expects entries to be left out by attribute depends on xattrs; the
        // others run on any file system. The attributes are set before the list is built, because
        // it reads the directory then.
        if (needs_xattrs) {
            if (!tree->set_dos_attrib("top/dos_hidden", "0x12") || !tree->set_dos_attrib("top/dos_system", "0x14"))
                QSKIP("the temporary file system takes no user extended attributes");
            // No skip here: the two calls before it have shown that attributes work, so a failure
            // now is a real one.
            QVERIFY(tree->set_dos_attrib("top/dos_archive", "0x30"));
        }
        const std::string where = real(tree->path(dir.toStdString()));
        auto list = list_in(where);
        QVERIFY(list);
        QCOMPARE(list->Directory(), where);

        // The rows are the chain from the root down to the directory, followed by its children.
        // For "/t/top/beta" that is "/", "/t", "/t/top", "/t/top/beta" and then
        // "/t/top/beta/inner".
        QStringList expected = path_down_to(where);
        const QString prefix = QString::fromStdString(where) + "/";
        for (const QString& child : children) expected << prefix + child;
        // The raw bytes of the odd name go through unchanged, and its text
        // gives them back.
        QCOMPARE(entry_paths(*list), QStringList(expected));
        const QStringList texts = entry_texts(*list);
        QCOMPARE(texts.first(), QString("/"));
        // Children show their bare names, not paths. With no children both sides are empty lists
        // and still compare equal.
        QCOMPARE(texts.mid(texts.size() - children.size(), children.size()), children);
        // The selection starts on Directory itself.
        QCOMPARE(list->currentRow(), static_cast<int>(path_down_to(where).size()) - 1);
    }

    void root_is_one_entry_when_directory_is_the_root() {
        auto list = list_in("/");
        QVERIFY(list);
        QCOMPARE(list->Directory(), std::string("/"));
        QCOMPARE(list->entryPath(0), std::string("/"));
        QVERIFY(list->count() > 1);
        // Each later row must be a direct child such as "/usr": one leading slash and no other.
        // This also catches a doubled slash like "//usr" from joining the root with a name.
        for (int row = 1; row < list->count(); ++row) {
            const std::string path = list->entryPath(row);
            QVERIFY2(path.size() > 1 && path[0] == '/' && path.find('/', 1) == std::string::npos, path.c_str());
        }
    }

    // Double-click or Enter on a child, an ancestor or the root.
    void opening_an_entry_changes_directory_data() {
        QTest::addColumn<QString>("target");  // relative to the tree, or "/"
        QTest::addColumn<bool>("by_key");
        QTest::newRow("child by double-click") << "top/beta" << false;
        QTest::newRow("child by Enter") << "top/gamma" << true;
        QTest::newRow("link to a directory") << "top/link_to_dir" << false;
        QTest::newRow("parent by double-click") << "." << false;
        QTest::newRow("root by Enter") << "/" << true;
    }
    void opening_an_entry_changes_directory() {
        QFETCH(QString, target);
        QFETCH(bool, by_key);
        auto list = list_in(top);
        QVERIFY(list);
        // The row's path is built from the resolved top, as the list builds it: "top/beta" loses
        // its first three characters and "/beta" is appended. The link must not be resolved here,
        // since its row carries the link's own path.
        const std::string entry = target == "/"   ? "/"
                                  : target == "." ? real(tree->root())
                                                  : top + target.toStdString().substr(3);
        const std::string expected = real(entry);  // the link is read back resolved
        const int row = row_of(*list, entry);
        QVERIFY(row >= 0);
        QSignalSpy changes(list.get(), &TDirectoryListBox::OnChange);
        const QRect rect = list->visualItemRect(list->item(row));
        if (by_key) {
            list->setCurrentRow(row);
            list->setFocus();
            QTest::keyClick(list.get(), Qt::Key_Return);
        } else {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        }
        // The event handler only schedules the change. Reading Directory() before the event loop
        // runs proves that the rows are not rebuilt while the list is still handling its own mouse
        // or key event.
        QCOMPARE(list->Directory(), top);  // opened just after the input event
        QTRY_COMPARE(changes.count(), 1);
        // One more pass through the event loop gives a second, unwanted signal the chance to
        // arrive before the count is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 1);  // once, not again
        QCOMPARE(list->Directory(), expected);
        QCOMPARE(cwd(), expected);
        // The rebuilt list starts with the chain to the new directory. For the link that is the
        // chain to top/beta, and the selected row no longer names the link.
        QCOMPARE(entry_paths(*list).mid(0, static_cast<int>(path_down_to(expected).size())), path_down_to(expected));
        QCOMPARE(list->entryPath(list->currentRow()), expected);
    }

    void opening_the_current_directory_does_nothing_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter") << true;
    }
    // The list and the process disagree on purpose here: the list stands at top, the process in
    // top/beta. Opening the row for top must be judged by the list's own Directory(), so the
    // process has to be in top/beta still at the end.
    void opening_the_current_directory_does_nothing() {
        QFETCH(bool, by_key);
        auto list = list_in(top);
        QVERIFY(list);
        const QStringList before = entry_paths(*list);
        const int row = row_of(*list, top);
        QSignalSpy changes(list.get(), &TDirectoryListBox::OnChange);
        // Step into the child so that a wrong compare would show as a move.
        QVERIFY(::chdir(tree->path("top/beta").c_str()) == 0);
        if (by_key) {
            list->setCurrentRow(row);
            // Key_Enter is the keypad's key; the test above presses Key_Return, so between them
            // both are covered.
            QTest::keyClick(list.get(), Qt::Key_Enter);
        } else {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        }
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(list->Directory(), top);
        QCOMPARE(cwd(), real(tree->path("top/beta")));
        QCOMPARE(entry_paths(*list), before);
    }

    void click_and_arrow_keys_only_move_the_selection() {
        auto list = list_in(top);
        QVERIFY(list);
        const QStringList before = entry_paths(*list);
        QSignalSpy changes(list.get(), &TDirectoryListBox::OnChange);
        // gamma has rows on both sides, dos_archive or another folder above and link_to_dir below,
        // so the selection can move either way: down one gives child + 1, then up two gives child
        // - 1.
        const int child = row_of(*list, top + "/gamma");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(child)).center());
        QCOMPARE(list->currentRow(), child);
        QTest::keyClick(list.get(), Qt::Key_Down);
        QCOMPARE(list->currentRow(), child + 1);
        QTest::keyClick(list.get(), Qt::Key_Up);
        QTest::keyClick(list.get(), Qt::Key_Up);
        QCOMPARE(list->currentRow(), child - 1);
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(list->Directory(), top);
        QCOMPARE(cwd(), top);
        QCOMPARE(entry_paths(*list), before);
    }

    // Each target fails for a different reason, and the error carries both a code and a Japanese
    // text. The 300-letter name exceeds the 255 bytes Linux allows for one name; its code 206
    // appears in the general message with the number in it.
    void refused_change_throws_and_changes_nothing_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing directory") << "top/missing" << 2 << QString("ﾌｧｲﾙが見つかりません");
        QTest::newRow("empty path") << "" << 2 << QString("ﾌｧｲﾙが見つかりません");
        QTest::newRow("dangling link") << "top/dangling" << 2 << QString("ﾌｧｲﾙが見つかりません");
        QTest::newRow("a file") << "top/file.txt" << 3 << QString("不正なﾌｧｲﾙ名です");
        QTest::newRow("name too long") << ("top/" + QString(300, 'n')) << 206 << QString("I/O ｴﾗｰ (206)");
    }
    void refused_change_throws_and_changes_nothing() {
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(QString, message);
        auto list = list_in(top);
        QVERIFY(list);
        const QStringList before = entry_paths(*list);
        QSignalSpy changes(list.get(), &TDirectoryListBox::OnChange);
        // An empty target must reach setDirectory as an empty string. tree->path("") would give
        // the root with a slash, an existing directory, and the change would succeed.
        const std::string path = target.isEmpty() ? std::string() : tree->path(target.toStdString());
        try {
            list->setDirectory(path);
            QFAIL("no exception");
        } catch (const EInOutError& error) {
            QCOMPARE(error.error_code(), code);
            QCOMPARE(QString::fromStdString(error.message()), message);
        }
        // A refused change must leave no half-done state: no signal, and the list, its directory
        // and the process all where they were.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(list->Directory(), top);
        QCOMPARE(cwd(), top);
        QCOMPARE(entry_paths(*list), before);
    }

    // A directory removed after the list was built: the error of the
    // double-click's change reaches the application, which shows the error box.
    void removed_directory_double_clicked_shows_the_error_box() {
        auto list = list_in(top);
        QVERIFY(list);
        const int row = row_of(*list, top + "/gamma");
        // gamma is empty, so rmdir can remove it. The list is not told, and its row stays
        // clickable.
        QVERIFY(::rmdir(tree->path("top/gamma").c_str()) == 0);
        QSignalSpy changes(list.get(), &TDirectoryListBox::OnChange);
        tavrik::ui::testing::SeenErrorBox seen;
        // Set up before the double-click, because the change runs later from the event loop. The
        // exception therefore cannot be caught around the click, and QTRY_VERIFY keeps the loop
        // running until the box has been seen.
        auto handler = tavrik::ui::testing::expect_error_box(seen);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QTRY_VERIFY(seen.seen);
        QVERIFY2(seen.text.startsWith(QString("ﾌｧｲﾙが見つかりません")), qPrintable(seen.text));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(list->Directory(), top);
        QCOMPARE(list->entryPath(row), top + "/gamma");  // still listed: nothing was rebuilt
    }

    // 20 levels down the list stays readable: every row as wide as its
    // indent and name (a horizontal scroll bar instead of "…" or blank rows),
    // the current folder in view down and sideways, the focus shown on it.
    void a_deep_directory_stays_readable() {
        // Together with the root, top and child, the 20 levels make at least 23 rows, before
        // counting the temporary directory's own path.
        std::string deep = "top";
        for (int level = 0; level < 20; ++level) deep += "/level" + std::to_string(level);
        tree->dir(deep + "/child");
        auto list = list_in(real(tree->path(deep)));
        QVERIFY(list);
        list->setItemHeight(16);
        list->activateWindow();
        // A window that is not active does not get the keyboard focus, which the pixel checks
        // below depend on.
        QVERIFY(QTest::qWaitForWindowActive(list.get()));
        // Makes sure the case is a real one: at 185 pixels high the list fits at most 11 rows of
        // 16, so it has to scroll to show the current folder.
        QVERIFY(list->count() > list->viewport()->height() / 16);

        QVERIFY(list->horizontalScrollBar()->isVisible());
        QVERIFY(list->horizontalScrollBar()->maximum() > 0);
        QStyleOptionViewItem option;
        option.initFrom(list.get());
        for (int row = 0; row < list->count(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // The delegate's size hint is the width the row's content asks for. A narrower row
            // would have its name cut short.
            QVERIFY2(list->visualRect(index).width() >= list->itemDelegate()->sizeHint(option, index).width(),
                     qPrintable(list->item(row)->text()));
        }

        const QRect current = list->visualItemRect(list->currentItem());
        QVERIFY(current.top() >= 0);
        // QRect's bottom is the last pixel inside the rectangle, so it must be less than the
        // height, not equal to it.
        QVERIFY(current.bottom() < list->viewport()->height());
        // Sideways: the current row shows its selection and its name's
        // letters, the row above it its own letters.
        const QPalette palette = list->palette();
        list->setFocus();
        const QImage focused = list->viewport()->grab().toImage();
        QVERIFY(band_has(focused, current, palette.color(QPalette::Highlight)));
        QVERIFY(band_has(focused, current, palette.color(QPalette::HighlightedText)));
        // Moved up by one row height, the band covers the parent's row, which is not selected and
        // so draws its letters in the ordinary text colour.
        QVERIFY(band_has(focused, current.translated(0, -current.height()), palette.color(QPalette::Text)));
        // The focus shows plainly: a frame in the text's colour across the
        // selection, which without the focus is all of one colour.
        list->clearFocus();
        const QImage unfocused = list->viewport()->grab().toImage();
        const QColor highlight = palette.color(QPalette::Highlight);
        // The focus frame covers pixels that are otherwise highlight colour, so the focused
        // picture must have at least 21 fewer of them: with 1000 unfocused, 979 passes and 980
        // does not.
        QVERIFY2(pixels_like(focused, current, highlight) + 20 < pixels_like(unfocused, current, highlight),
                 qPrintable(QString("%1 vs %2")
                                .arg(pixels_like(focused, current, highlight))
                                .arg(pixels_like(unfocused, current, highlight))));
    }

    // Two heights, so that a row height fixed by the font or style cannot match both by chance.
    void item_height_sets_the_row_height_data() {
        QTest::addColumn<int>("pixels");
        QTest::newRow("16") << 16;
        QTest::newRow("23") << 23;
    }
    void item_height_sets_the_row_height() {
        QFETCH(int, pixels);
        auto list = list_in(top);
        QVERIFY(list);
        list->setItemHeight(pixels);
        QCOMPARE(list->visualItemRect(list->item(0)).height(), pixels);
        // The second row starts exactly one height below the first, at 23 pixels down for a height
        // of 23, so there is no gap between rows.
        QCOMPARE(list->visualItemRect(list->item(1)).top(), list->visualItemRect(list->item(0)).top() + pixels);
    }
};

TAVRIK_UI_TEST_MAIN(DirectoryListBoxTest)
#include "directory_list_box_test.moc"
