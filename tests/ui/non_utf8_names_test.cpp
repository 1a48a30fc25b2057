// A folder whose name is not UTF-8 ("bad\xff\xfename"): its bytes go through
// the directory list into "Search Path", Preview and save list its files,
// save writes into it, and "Reference" gives its files' paths.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <string>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"
#include "ui/byte_text.h"
#include "ui/file_dialogs.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::read_file;
using tavrik::testing::TempTree;
using tavrik::ui::bytes_of_text;
using tavrik::ui::text_of_bytes;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;

namespace {

const std::string kBadName = "bad\xff\xfename";

// How Qt's file dialog shows a path: U+FFFD for each byte that is not UTF-8.
QString as_the_dialog_shows(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

class NonUtf8NamesTest : public QObject {
    Q_OBJECT

    std::string start_dir;
    std::unique_ptr<TempTree> tree;
    std::unique_ptr<TForm1> form;
    std::string bad;  // the folder's real path, as bytes

    // The walk's lines for the folder, as the memo and the file get them.
    std::vector<std::string> lines() const {
        tavrik::WalkOptions options;
        options.masks.attr_ex = form->attr_ex;
        options.masks.attr_or = form->attr_or;
        tavrik::MemoSink sink;
        tavrik::walk_tree(bad, options, sink);
        return sink.lines();
    }

private slots:
    void init() {
        start_dir = tavrik::testing::current_directory();
        tree = std::make_unique<TempTree>();
        tree->file(kBadName + "/f.txt", "x");
        tree->file(kBadName + "/sub/g.txt", "y");
        bad = tavrik::testing::real_path(tree->path(kBadName));
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() {
        form.reset();
        QCOMPARE(::chdir(start_dir.c_str()), 0);
        tree.reset();
    }

    void directory_list_into_search_path_then_preview() {
        form->DirectoryListBox1->setDirectory(bad);
        QCOMPARE(bytes_of_text(form->Edit1->text()), bad);
        const QString shown = form->DirectoryListBox1->currentItem()->text();
        QCOMPARE(shown, text_of_bytes(kBadName));

        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        const std::vector<std::string> expected = lines();
        QCOMPARE(expected.size(), std::size_t{3});  // f.txt, sub, sub/g.txt
        QString memo = "Memo1\n";
        for (const std::string& line : expected) memo += text_of_bytes(line) + "\n";
        QCOMPARE(memo_text(*form), memo + "[End]\n");
        QCOMPARE(form->last_line, expected.back());
        QVERIFY(form->last_line.starts_with(bad + "/"));
    }

    // The dialog shows the folder as it can, or gets the window's own text
    // pasted from "Search Path"; either way the file goes into the folder.
    void save_writes_into_the_folder_data() {
        QTest::addColumn<bool>("pasted");
        QTest::newRow("as the dialog shows it") << false;
        QTest::newRow("pasted from Search Path") << true;
    }
    void save_writes_into_the_folder() {
        QFETCH(bool, pasted);
        form->Edit1->setText(text_of_bytes(bad));
        const std::string file = bad + "/list.txt";
        auto dialog =
            tavrik::ui::testing::confirm_file_dialog(pasted ? text_of_bytes(file) : as_the_dialog_shows(file));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        QVERIFY(dialog->done());
        std::string bytes;
        for (const std::string& line : lines()) bytes += line + "\r\n";
        QCOMPARE(read_file(file), bytes);
        QCOMPARE(bytes_of_text(form->SaveDialog1->FileName), file);
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n[End]\n"));

        // The next save opens on that file, shown as the dialog can, and
        // confirming it unchanged writes the same file again.
        QCOMPARE(::unlink(file.c_str()), 0);
        QString prefilled;
        auto second = std::make_unique<tavrik::ui::testing::ModalHandler>("QFileDialog", [&](QWidget& widget) {
            prefilled = static_cast<QFileDialog&>(widget).selectedFiles().value(0);
            auto* buttons = widget.findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            for (QAbstractButton* button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
        });
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        QVERIFY(second->done());
        QCOMPARE(prefilled, as_the_dialog_shows(file));
        QCOMPARE(read_file(file), bytes);
    }

    void reference_gives_the_files_bytes() {
        const std::string file = bad + "/f.txt";
        auto dialog = tavrik::ui::testing::confirm_file_dialog(as_the_dialog_shows(file));
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QVERIFY(dialog->done());
        QCOMPARE(bytes_of_text(form->Edit1->text()), file);
    }

    // Two names that the dialog shows alike: the path is left as the dialog
    // gave it rather than guessed.
    void names_the_dialog_shows_alike_are_not_guessed() {
        tree->dir("amb\xff");
        tree->dir("amb\xfe");
        const std::string root = tavrik::testing::real_path(tree->root());
        const QString chosen = as_the_dialog_shows(root + "/amb\xff/x.txt");
        QCOMPARE(tavrik::ui::path_from_dialog(chosen), chosen);
        QCOMPARE(bytes_of_text(tavrik::ui::path_from_dialog(as_the_dialog_shows(bad + "/f.txt"))), bad + "/f.txt");
    }
};

TAVRIK_UI_TEST_MAIN(NonUtf8NamesTest)
#include "non_utf8_names_test.moc"
