// "save": the dialog, the listing file's bytes, cancel and refused files.
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

#include <memory>

#include "support/temp_tree.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::read_file;
using tavrik::testing::TempTree;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;

class SaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree;
    std::unique_ptr<TForm1> form;
    QString walked;  // the walked tree; listing files go beside it

    QString out(const char* name) const { return QString::fromStdString(tree->path(name)); }
    // The directory comes before the file in it. For a tree at /t/tree this gives
    // "/t/tree/sub\r\n/t/tree/sub/f.txt\r\n". The listing file lies outside the walked tree, so it
    // adds no line of its own.
    std::string expected_bytes() const {
        const std::string w = walked.toStdString();
        return w + "/sub\r\n" + w + "/sub/f.txt\r\n";
    }
    // The wait is needed before any result is read, since the command may still be running when
    // the click returns.
    void save() {
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
    }

private slots:
    void init() {
        tree = std::make_unique<TempTree>();
        tree->file("tree/sub/f.txt", "x");
        walked = QString::fromStdString(tree->path("tree"));
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
        // The extra slash must be gone from both the field and the listed paths after a save. If
        // it stayed, the lines would begin with "tree//sub" and not match expected_bytes().
        form->Edit1->setText(walked + "/");
    }
    void cleanup() {
        form.reset();
        tree.reset();
    }

    // The file holds the lines with CR LF and no end marker; the memo gets
    // "[End]" alone. The second save opens on the first one's file and
    // replaces an existing file without a question.
    void writes_listing_file_and_end_marker() {
        auto first = tavrik::ui::testing::confirm_file_dialog(out("list.txt"));
        save();
        QVERIFY(first->done());
        QCOMPARE(form->Edit1->text(), walked);
        QCOMPARE(read_file(tree->path("list.txt")), expected_bytes());
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n[End]\n"));

        // The old content is long on purpose: where it is longer than the new listing, a file
        // overwritten without being cut would keep a tail of 'o' and fail the comparison.
        tree->file("old.txt", std::string(500, 'o'));
        QString prefilled;
        auto second = tavrik::ui::testing::confirm_file_dialog(out("old.txt"), &prefilled);
        save();
        QVERIFY(second->done());
        QCOMPARE(prefilled, out("list.txt"));
        QCOMPARE(read_file(tree->path("old.txt")), expected_bytes());
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n[End]\n[End]\n"));
    }

    // One trailing slash is cut, not all of them, and the root gets no exception: "/" becomes
    // empty. The paths here need not exist from the current directory, as a cancelled save walks
    // nothing.
    void cancel_normalises_only_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("trailing slash") << "tree/"
                                        << "tree";
        QTest::newRow("two slashes") << "tree//"
                                     << "tree/";
        QTest::newRow("slash alone") << "/"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void cancel_normalises_only() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        form->Edit1->setText(typed);
        auto handler = tavrik::ui::testing::cancel_file_dialog();
        save();
        QVERIFY(handler->done());
        QTEST(form->Edit1->text(), "shown");
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
        struct stat st;
        QCOMPARE(::stat(tree->path("list.txt").c_str(), &st), -1);
    }

    void refused_file_shows_error_box_and_window_goes_on() {
        tree->file("locked.txt", "old");
        // Mode 0444 takes away write permission. Root passes over permission bits, so the refusal
        // this test waits for needs an ordinary user.
        tree->chmod("locked.txt", 0444);
        tavrik::ui::testing::SeenErrorBox seen;
        auto dialog = tavrik::ui::testing::confirm_file_dialog(out("locked.txt"));
        // Both handlers must be in place before save(): the file dialog is answered first, and the
        // error box follows within the same command.
        auto box = tavrik::ui::testing::expect_error_box(seen);
        save();
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QStringLiteral("ﾌｧｲﾙへのｱｸｾｽが拒否されました."));
        QCOMPARE(seen.title, QStringLiteral("tavrik"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        // The old text proves that the refused save did not empty the file on its way to the
        // error.
        QCOMPARE(read_file(tree->path("locked.txt")), std::string("old"));
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));

        auto again = tavrik::ui::testing::confirm_file_dialog(out("list.txt"));
        save();
        QCOMPARE(read_file(tree->path("list.txt")), expected_bytes());
        // One "[End]" after two saves: only the second added a marker.
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n[End]\n"));
    }

    // A format error ends the walk after the file was created: the file
    // stays, empty, and the memo gets no "[End]".
    void format_error_leaves_empty_file_and_no_end_marker() {
        // The first two parts are valid by themselves; the error box must name the third, "%2:s".
        form->Edit2->setText("%s/%s/%2:s");
        tavrik::ui::testing::SeenErrorBox seen;
        auto dialog = tavrik::ui::testing::confirm_file_dialog(out("list.txt"));
        auto box = tavrik::ui::testing::expect_error_box(seen);
        save();
        QVERIFY(seen.seen);
        QVERIFY(seen.text.endsWith(QChar(u'.')));
        QVERIFY(seen.text.contains(QStringLiteral("%2:s")));
        QCOMPARE(read_file(tree->path("list.txt")), std::string());
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
    }

    // Every column of the dialog's detail view is as wide as its texts
    // (the names here are short: the name column keeps its own width), and
    // the view shows them all side by side.
    void dialog_columns_show_their_texts_whole() {
        tree->file("sized.bin", std::string(1536, 'b'));
        form->SaveDialog1->FileName = out("list.txt");
        bool checked = false;
        tavrik::ui::testing::ModalHandler dialog("QFileDialog", [&](QWidget& widget) {
            // Closed whatever the checks find.
            const std::unique_ptr<QWidget, void (*)(QWidget*)> closing(
                &widget, [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
            auto* view = widget.findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            // What the view's delegate needs for the texts in view (public
            // through the base class only).
            const auto needs = [view](int column) {
                return static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column);
            };
            const QModelIndex folder = view->rootIndex();
            QVERIFY(QTest::qWaitFor([&] { return view->model()->rowCount(folder) == 2; }));
            // The view's own measure of its texts, once they are all known.
            QVERIFY(QTest::qWaitFor([&] {
                return !view->model()->index(1, 3, folder).data().toString().isEmpty() &&
                       !view->model()->index(1, 1, folder).data().toString().isEmpty();
            }));
            QTest::qWait(100);  // the dialog's own reaction to the loaded folder
            const QHeaderView* header = view->header();
            int total = 0;
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column)) continue;
                QVERIFY2(header->sectionSize(column) >= needs(column), qPrintable(QStringLiteral("column %1: %2 < %3")
                                                                                      .arg(column)
                                                                                      .arg(header->sectionSize(column))
                                                                                      .arg(needs(column))));
                QVERIFY(header->sectionSize(column) >= header->sectionSizeHint(column));
                total += header->sectionSize(column);
            }
            QVERIFY2(total <= view->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(total).arg(view->viewport()->width())));
            checked = true;
        });
        save();
        QVERIFY(dialog.done());
        QVERIFY(checked);
    }
};

TAVRIK_UI_TEST_MAIN(SaveTest)
#include "save_test.moc"
