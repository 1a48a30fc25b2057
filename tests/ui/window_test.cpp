// The main window as a whole: start-up, navigation into Edit1, "Reference",
// tab order, the memo and the row of commands following the window's size
// and closing.
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <memory>
#include <string>

#include "support/temp_tree.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::TempTree;
using tavrik::ui::TForm1;

namespace {

std::string cwd() { return tavrik::testing::current_directory(); }
std::string real(const std::string& path) { return tavrik::testing::real_path(path); }

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree;
    std::unique_ptr<TForm1> form;
    // The current directory belongs to the whole process, so it is kept here for cleanup() to go
    // back to.
    std::string start_dir;
    QString root;  // the tree's real path, the process's current directory

    // The window's own controls as the user sees them.
    QList<QWidget*> controls() const {
        QList<QWidget*> shown;
        for (QWidget* widget : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (widget->isVisible()) shown << widget;
        return shown;
    }
    // Neither the memo nor a button of the row under it shares a pixel with
    // another control (one of no height or width has none). (The labels
    // over the two edits reach a pixel or two into them in some fonts: they
    // are the form's own places, and the edits draw over them.)
    bool nothing_meets_the_memo_or_its_row() const {
        bool apart = true;
        for (const QWidget* moving : QList<QWidget*>{form->Memo1, form->Button4, form->Button3, form->BitBtn1})
            for (const QWidget* other : controls())
                if (other != moving && other->geometry().intersects(moving->geometry())) {
                    qWarning("%s meets %s", qPrintable(moving->objectName()), qPrintable(other->objectName()));
                    apart = false;
                }
        return apart;
    }

    // Finds an entry by its full path, not by the label shown in the list; -1 when no row has that
    // path.
    int row_of(const std::string& path) const {
        for (int row = 0; row < form->DirectoryListBox1->count(); ++row)
            if (form->DirectoryListBox1->entryPath(row) == path) return row;
        return -1;
    }

private slots:
    void init() {
        start_dir = cwd();
        tree = std::make_unique<TempTree>();
        tree->dir("child");
        // Paths are compared as plain strings below, so the root must be spelled as the system
        // reports a current directory, with symbolic links resolved.
        const std::string dir = real(tree->root());
        // This has to come before the form is made: the form takes its first search path from the
        // process's current directory.
        QCOMPARE(::chdir(dir.c_str()), 0);
        root = QString::fromStdString(dir);
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() {
        // The order matters: the form goes while its directory still exists, then the process
        // leaves the tree, and only then is the tree dropped.
        form.reset();
        QCOMPARE(::chdir(start_dir.c_str()), 0);
        tree.reset();
    }

    void starts_with_current_directory_in_search_path() {
        QCOMPARE(form->Edit1->text(), root);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tavrik ver 1.0"));
    }

    void directory_list_double_click_rewrites_search_path() {
        const int row = row_of(root.toStdString() + "/child");
        QVERIFY(row >= 0);
        auto* list = form->DirectoryListBox1;
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // wrongly started change time to show.
        QTest::qWait(50);
        QCOMPARE(form->Edit1->text(), root);  // a single click only selects
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(form->Edit1->text(), root + "/child");
        // The form changes the process's directory too, not just the text in the field.
        QCOMPARE(QString::fromStdString(cwd()), root + "/child");
    }

    // Typing moves nothing; the next change of directory overwrites it.
    void typed_search_path_is_overwritten_by_next_change() {
        form->Edit1->setText("typed");
        QCOMPARE(QString::fromStdString(cwd()), root);
        form->DirectoryListBox1->openEntry(row_of(root.toStdString() + "/child"));
        QTRY_COMPARE(form->Edit1->text(), root + "/child");
    }

    void reference_puts_confirmed_name_into_search_path() {
        const QString name = root + "/not-there.txt";
        // The handler must exist before the click. The click returns only when the modal dialog
        // has closed, and the handler's timer runs inside the dialog's own event loop; that is why
        // done() can be checked right after.
        auto first = tavrik::ui::testing::confirm_file_dialog(name);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QVERIFY(first->done());
        QCOMPARE(form->Edit1->text(), name);

        // A text different from the confirmed name separates two things: cancelling leaves the
        // field alone, and the dialog opens with the last confirmed name, not with what the field
        // holds.
        form->Edit1->setText("kept");
        QString prefilled;
        auto second = tavrik::ui::testing::ModalHandler("QFileDialog", [&prefilled](QWidget& widget) {
            prefilled = static_cast<QFileDialog&>(widget).selectedFiles().value(0);
            static_cast<QFileDialog&>(widget).reject();
        });
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QVERIFY(second.done());
        QCOMPARE(prefilled, name);
        QCOMPARE(form->Edit1->text(), QStringLiteral("kept"));
    }

    void tab_order_runs_as_stored_from_directory_list() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->DirectoryListBox1);
        const QWidget* expected[] = {form->DirectoryListBox1,
                                     form->DriveComboBox1,
                                     form->BitBtn1,
                                     form->Edit1,
                                     form->Button2,
                                     form->Edit2,
                                     form->Button4,
                                     form->Button3,
                                     form->Memo1,
                                     form->CheckBox1,
                                     form->CheckBox2,
                                     form->CheckBox3,
                                     form->CheckBox4,
                                     form->CheckBox5,
                                     form->CheckBox6};
        // Focus is checked before each Tab, so a wrong stop is reported where it happens. The Tab
        // sent from CheckBox6, the last entry, should wrap round to the start.
        for (const QWidget* widget : expected) {
            QCOMPARE(QApplication::focusWidget(), widget);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), form->DirectoryListBox1);  // round again
    }

    // Enter (either key) on the focused button presses it, as Space does.
    void enter_presses_the_focused_button_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Four buttons with two keys each give eight rows; Key_Return is the main key and
        // Key_Enter the one on the keypad.
        for (const char* button : {"Button4", "Button3", "Button2", "BitBtn1"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 Return").arg(button))) << button << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QStringLiteral("%1 Enter").arg(button))) << button << int(Qt::Key_Enter);
        }
    }
    void enter_presses_the_focused_button() {
        QFETCH(QString, button);
        QFETCH(int, key);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* pressed = form->findChild<QPushButton*>(button);
        QVERIFY(pressed);
        pressed->setFocus();
        QCOMPARE(QApplication::focusWidget(), pressed);
        const QString memo = tavrik::ui::testing::memo_text(*form);
        // Set up for every row, though only Button2 and Button3 open a file dialog; without it
        // those two would block inside the key click.
        auto dialog = tavrik::ui::testing::cancel_file_dialog();
        QTest::keyClick(pressed, Qt::Key(key));
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        if (pressed == form->Button4) {
            // With the tree's root as search path, the listing adds one line for "child" and then
            // the end mark; the root itself is not listed.
            QCOMPARE(tavrik::ui::testing::memo_text(*form), memo + root + "/child\n[End]\n");
        } else if (pressed == form->BitBtn1) {
            QVERIFY(!form->isVisible());
        } else {
            QVERIFY(dialog->done());  // save and Reference open their dialogs
            QCOMPARE(tavrik::ui::testing::memo_text(*form), memo);
        }
    }

    // The memo follows the window's right and bottom edges and the row of
    // commands its bottom edge, down to where the memo has no height left;
    // every other control stays where the form puts it. At no size does one
    // control meet another, and back at the stored size all are in place.
    void resizing_moves_the_memo_and_the_row_under_it_data() {
        QTest::addColumn<QSize>("change");
        QTest::addColumn<QRect>("memo");
        QTest::addColumn<int>("row_moved");
        QTest::newRow("larger") << QSize(300, 200) << QRect(312, 64, 685, 353) << 200;
        QTest::newRow("smaller") << QSize(-100, -50) << QRect(312, 64, 285, 103) << -50;
        QTest::newRow("lower than the memo") << QSize(0, -200) << QRect(312, 64, 385, 0) << -153;
    }
    void resizing_moves_the_memo_and_the_row_under_it() {
        QFETCH(QSize, change);
        QFETCH(QRect, memo);
        QFETCH(int, row_moved);
        const QSize stored = form->size();
        const QList<QWidget*> row = {form->Button4, form->Button3, form->BitBtn1};
        QList<QWidget*> others = controls();
        others.removeAll(form->Memo1);
        QList<QRect> places;
        for (const QWidget* widget : others) places << widget->geometry();
        QCOMPARE(form->Memo1->geometry(), QRect(312, 64, 385, 153));
        QVERIFY(nothing_meets_the_memo_or_its_row());
        form->resize(stored + change);
        QTRY_COMPARE(form->size(), stored + change);
        QCOMPARE(form->Memo1->geometry(), memo);
        for (qsizetype i = 0; i < others.size(); ++i)
            QCOMPARE(others[i]->geometry(), places[i].translated(0, row.contains(others[i]) ? row_moved : 0));
        QVERIFY(nothing_meets_the_memo_or_its_row());
        form->resize(stored);
        QTRY_COMPARE(form->Memo1->geometry(), QRect(312, 64, 385, 153));
        for (qsizetype i = 0; i < others.size(); ++i) QCOMPARE(others[i]->geometry(), places[i]);
    }

    // Grown as a user grows it, the window's Preview is where it now
    // stands: a click there reaches it, and the listing runs.
    void preview_clicked_where_it_stands_in_a_larger_window() {
        form->resize(1100, 700);
        QTRY_COMPARE(form->size(), QSize(1100, 700));
        for (const QWidget* button : QList<QWidget*>{form->Button4, form->Button3, form->BitBtn1})
            QVERIFY(!button->geometry().intersects(form->Memo1->geometry()));
        const QPoint centre = form->Button4->geometry().center();
        QWidget* hit = form->childAt(centre);
        QCOMPARE(hit, form->Button4);
        const QString memo = tavrik::ui::testing::memo_text(*form);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(form.get(), centre));
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        QCOMPARE(tavrik::ui::testing::memo_text(*form), memo + root + "/child\n[End]\n");
    }

    void close_button_closes_the_main_window() {
        // text() includes the & marker, which makes Alt+C the button's shortcut.
        QCOMPARE(form->BitBtn1->text(), QStringLiteral("閉じる(&C)"));
        QVERIFY(!form->BitBtn1->icon().isNull());
        // The click inside the running event loop ends it, with code 0; a
        // loop still running after a few seconds ends with 1.
        QTimer::singleShot(0, form.get(), [this] { QTest::mouseClick(form->BitBtn1, Qt::LeftButton); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form->isVisible());
    }
};

// The command line goes to the test runner only; the application object gets a fixed program name.
TAVRIK_UI_TEST_MAIN(WindowTest)
#include "window_test.moc"
