// The drive box: following the directory list, moving it between volumes,
// remembering where it was on each, and a refused move.
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/volumes.h"
#include "support/temp_tree.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui_test_support.h"

using tavrik::EInOutError;
using tavrik::Volume;
using tavrik::VolumeKind;
using tavrik::testing::TempTree;
using tavrik::ui::TDirectoryListBox;
using tavrik::ui::TDriveComboBox;

namespace {

std::string cwd() { return tavrik::testing::current_directory(); }
std::string real(const std::string& path) { return tavrik::testing::real_path(path); }

Volume volume(std::string mount, VolumeKind kind = VolumeKind::Fixed, std::string source = {}, std::string label = {}) {
    Volume v;
    v.mount_path = std::move(mount);
    v.kind = kind;
    v.source = std::move(source);
    v.label = std::move(label);
    return v;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<int>)

class DriveComboBoxTest : public QObject {
    Q_OBJECT

    std::string start_dir;
    std::optional<TempTree> tree;
    std::string a, b;  // two volumes, mounted (as far as the box knows) in the tree
    std::unique_ptr<TDirectoryListBox> list;
    std::unique_ptr<TDriveComboBox> box;

    // Index of the volumes in the box: 0 "/", 1 a, 2 b.
    void make(const std::string& start) {
        QVERIFY(::chdir(start.c_str()) == 0);
        list = std::make_unique<TDirectoryListBox>();
        box = std::make_unique<TDriveComboBox>(std::vector<Volume>{volume("/"),
                                                                   volume(a, VolumeKind::Fixed, "/dev/sdx1", "DATA"),
                                                                   volume(b, VolumeKind::Network, "srv:/export")});
        box->setDirList(list.get());
    }

    // Chooses a volume as the user does; the list follows just after.
    void choose(int index) {
        box->setCurrentIndex(index);
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        start_dir = cwd();
        tree.emplace();
        tree->dir("a/x/deep");
        tree->dir("b/y");
        tree->dir("other");
        a = real(tree->path("a"));
        b = real(tree->path("b"));
    }
    void cleanup() {
        box.reset();
        list.reset();
        QVERIFY(::chdir(start_dir.c_str()) == 0);
        tree.reset();
    }

    void shows_the_volumes_and_the_list_s_volume() {
        make(a + "/x");
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(1), QString::fromStdString(a + " [DATA]"));
        QCOMPARE(box->itemText(2), QString::fromStdString(b + " srv:/export"));
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->Drive(), a);
        QVERIFY(!box->isEditable());
    }

    // Starting in a/x, choose these volumes one after the other; after each
    // choice the list is where `expected` says, having changed `changes` times.
    void choosing_a_volume_moves_the_list_data() {
        QTest::addColumn<std::vector<int>>("choices");
        QTest::addColumn<QString>("expected");  // relative to the tree; "/" for the root
        QTest::addColumn<int>("changes");
        QTest::newRow("to another volume's mount path") << std::vector<int>{2} << "b" << 1;
        QTest::newRow("the list's own volume") << std::vector<int>{1} << "a/x" << 0;
        QTest::newRow("back to the last directory there") << std::vector<int>{2, 1} << "a/x" << 2;
        QTest::newRow("the root volume") << std::vector<int>{0} << "/" << 1;
        QTest::newRow("round trip twice") << std::vector<int>{0, 2, 1, 0} << "/" << 4;
    }
    void choosing_a_volume_moves_the_list() {
        QFETCH(std::vector<int>, choices);
        QFETCH(QString, expected);
        QFETCH(int, changes);
        make(a + "/x");
        QSignalSpy moved(list.get(), &TDirectoryListBox::OnChange);
        for (int choice : choices) choose(choice);
        const std::string where = expected == "/" ? "/" : real(tree->path(expected.toStdString()));
        QCOMPARE(list->Directory(), where);
        QCOMPARE(cwd(), where);
        QCOMPARE(moved.count(), changes);
        QCOMPARE(box->currentIndex(), choices.back());
    }

    void remembers_the_last_directory_of_each_volume() {
        make(a + "/x/deep");
        choose(2);
        list->setDirectory(b + "/y");
        choose(1);
        QCOMPARE(list->Directory(), a + "/x/deep");
        choose(2);
        QCOMPARE(list->Directory(), b + "/y");
    }

    void follows_the_list_onto_another_volume_quietly() {
        make(a + "/x");
        QSignalSpy box_changes(box.get(), &QComboBox::currentIndexChanged);
        QSignalSpy moved(list.get(), &TDirectoryListBox::OnChange);
        list->setDirectory(b + "/y");
        QCoreApplication::processEvents();
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(box->Drive(), b);
        QCOMPARE(box_changes.count(), 0);
        QCOMPARE(moved.count(), 1);  // the box handed nothing back to the list
        QCOMPARE(list->Directory(), b + "/y");
        list->setDirectory(real(tree->path("other")));  // on "/" again
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(list->Directory(), real(tree->path("other")));
    }

    // The remembered directory on b is gone: the box switches, the list
    // stays, the error reaches the error box; choosing the list's own volume
    // again brings them together without a change of directory.
    void refused_move_leaves_the_box_on_the_chosen_volume() {
        make(b + "/y");
        choose(1);
        QCOMPARE(list->Directory(), a);
        QVERIFY(::rmdir((b + "/y").c_str()) == 0);
        QSignalSpy moved(list.get(), &TDirectoryListBox::OnChange);
        box->show();
        box->setFocus();
        tavrik::ui::testing::SeenErrorBox seen;
        auto handler = tavrik::ui::testing::expect_error_box(seen);
        QTest::keyClick(box.get(), Qt::Key_Down);  // a → b, as the user does it
        QCOMPARE(box->currentIndex(), 2);          // the box switches first
        QTRY_VERIFY(seen.seen);
        QVERIFY2(seen.text.startsWith(QString("ﾌｧｲﾙが見つかりません")), qPrintable(seen.text));
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(box->Drive(), b);
        QCOMPARE(list->Directory(), a);
        QCOMPARE(cwd(), a);
        QCOMPARE(moved.count(), 0);

        choose(1);
        QCOMPARE(box->Drive(), a);
        QCOMPARE(list->Directory(), a);
        QCOMPARE(moved.count(), 0);
    }

    // A volume whose mount path is gone, chosen with no directory
    // remembered on it: the error box shows the refused change.
    void refused_move_to_a_missing_mount_path() {
        make(a);
        QVERIFY(::rmdir((b + "/y").c_str()) == 0 && ::rmdir(b.c_str()) == 0);
        tavrik::ui::testing::SeenErrorBox seen;
        auto handler = tavrik::ui::testing::expect_error_box(seen);
        choose(2);
        QTRY_VERIFY(seen.seen);
        QVERIFY2(seen.text.startsWith(QString("ﾌｧｲﾙが見つかりません")), qPrintable(seen.text));
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(list->Directory(), a);
    }

    void the_mount_table_holds_the_list_s_volume() {
        // The box made from this process's mount table shows the volume of
        // the directory the list starts in.
        QVERIFY(::chdir(a.c_str()) == 0);
        TDirectoryListBox real_list;
        TDriveComboBox real_box;
        real_box.setDirList(&real_list);
        QVERIFY(real_box.count() > 0);
        QVERIFY(real_box.currentIndex() >= 0);
        const std::string drive = real_box.Drive();
        QVERIFY(drive == "/" || a.rfind(drive + "/", 0) == 0 || a == drive);
    }
};

TAVRIK_UI_TEST_MAIN(DriveComboBoxTest)
#include "drive_combo_box_test.moc"
