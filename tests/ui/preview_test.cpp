// "Preview": the search path's normalisation, the memo's text, format errors.
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <memory>
#include <optional>

#include "listing/line_sink.h"
#include "listing/walk.h"

#include "support/memo_sink.h"
#include "support/temp_tree.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::TempTree;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;

class PreviewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree;
    std::unique_ptr<TForm1> form;
    QString root;

    // The lines the fixture tree gives under the start-up masks: the dot
    // name is passed over, the directory and the file in it are listed.
    QString listing() const { return root + "/sub\n" + root + "/sub/f.txt\n"; }

    void preview() {
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
    }

private slots:
    void init() {
        tree = std::make_unique<TempTree>();
        tree->file("sub/f.txt", "x");
        tree->file(".hidden/g.txt", "y");
        root = QString::fromStdString(tree->root());
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
        form->Edit1->setText(root);
    }
    void cleanup() {
        form.reset();
        tree.reset();
    }

    void lists_into_memo_and_appends_on_a_second_run() {
        preview();
        QCOMPARE(memo_text(*form), "Memo1\n" + listing() + "[End]\n");
        QCOMPARE(QString::fromStdString(form->last_line), root + "/sub/f.txt");
        preview();
        QCOMPARE(memo_text(*form), "Memo1\n" + listing() + "[End]\n" + listing() + "[End]\n");
    }

    void trailing_slash_is_cut_and_written_back_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one slash") << "/"
                                   << "";
        QTest::newRow("two slashes keep one") << "//"
                                              << "/";
    }
    void trailing_slash_is_cut_and_written_back() {
        QFETCH(QString, suffix);
        QFETCH(QString, shown);
        form->Edit1->setText(root + suffix);
        preview();
        QCOMPARE(form->Edit1->text(), root + shown);
        // The walk starts from the path as shown, so "//" stays in the lines.
        const QString lines = shown.isEmpty() ? listing() : root + "//sub\n" + root + "//sub/f.txt\n";
        QCOMPARE(memo_text(*form), "Memo1\n" + lines + "[End]\n");
    }

    // A relative path is walked from the current directory and its lines
    // keep it relative. (A file's path is a root that cannot be listed:
    // listing_failures_test.cpp.)
    void relative_path() {
        const QString path = QStringLiteral("sub");
        const QString lines = QStringLiteral("sub/f.txt\n");
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root));
        form->Edit1->setText(path);
        preview();
        QVERIFY(QDir::setCurrent(start));
        QCOMPARE(memo_text(*form), "Memo1\n" + lines + "[End]\n");
    }

    void unchanged_path_keeps_caret_and_selection() {
        form->Edit1->setSelection(2, 3);
        preview();
        QCOMPARE(form->Edit1->selectionStart(), 2);
        QCOMPARE(form->Edit1->selectedText(), root.mid(2, 3));
    }

    // Typed text without a line break: the next line starts on a line of its
    // own, and each further line follows after a line break, so the memo
    // then ends without one. The caret does not decide where lines go.
    void appends_after_typed_text_at_the_end_whatever_the_caret() {
        form->Memo1->setCursorPosition(form->Memo1->length());
        QTest::keyClicks(form->Memo1, "abc");
        form->Memo1->setCursorPosition(0);
        preview();
        const QString expected = "Memo1\nabc\n" + root + "/sub\n" + root + "/sub/f.txt\n[End]";
        QCOMPARE(memo_text(*form), expected);
        QCOMPARE(form->Memo1->cursorPosition(), expected.size());
    }

    void empty_format_gives_empty_lines() {
        form->Edit2->clear();
        preview();
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n\n\n[End]\n"));
    }

    void format_error_shows_error_box_and_window_goes_on() {
        form->Edit2->setText("%d");
        tavrik::ui::testing::SeenErrorBox seen;
        auto handler = tavrik::ui::testing::expect_error_box(seen);
        preview();
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QStringLiteral("書式文字列 '%d' は正しくないか引数の型と一致しません."));
        QCOMPARE(seen.title, QStringLiteral("tavrik"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
        // The error came before any line: the memo has no line and no "[End]".
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
        form->Edit2->setText("%s/%s");
        preview();
        QCOMPARE(memo_text(*form), "Memo1\n" + listing() + "[End]\n");
    }

    // Far more lines than one chunk: the memo gets them all, in walk order,
    // and last_line holds the last one.
    void many_lines_reach_the_memo_in_walk_order() {
        for (int d = 0; d < 3; ++d)
            for (int f = 0; f < 3000; ++f) tree->file("many" + std::to_string(d) + "/f" + std::to_string(f));
        tavrik::WalkOptions options;
        options.masks.attr_ex = form->attr_ex;
        options.masks.attr_or = form->attr_or;
        tavrik::MemoSink walked;
        tavrik::walk_tree(tree->root(), options, walked);
        QString expected = "Memo1\n";
        for (const std::string& line : walked.lines()) expected += QString::fromStdString(line) + "\n";
        preview();
        QCOMPARE(memo_text(*form), expected + "[End]\n");
        QCOMPARE(form->last_line, walked.lines().back());
    }

    // The wait cursor shows while the memo takes the lines, and is gone after
    // the command, also when it ends with the error box.
    void wait_cursor_while_the_command_runs() {
        std::optional<Qt::CursorShape> during;
        connect(form->Memo1, &tavrik::ui::MemoView::textChanged, this, [&during] {
            if (!during && QGuiApplication::overrideCursor()) during = QGuiApplication::overrideCursor()->shape();
        });
        preview();
        QCOMPARE(during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        form->Edit2->setText("%d");
        tavrik::ui::testing::SeenErrorBox seen;
        bool cursor_over_box = true;
        auto handler = std::make_unique<tavrik::ui::testing::ModalHandler>("QMessageBox", [&](QWidget& box) {
            cursor_over_box = QGuiApplication::overrideCursor() != nullptr;
            seen.seen = true;
            static_cast<QMessageBox&>(box).accept();
        });
        preview();
        QVERIFY(seen.seen);
        QVERIFY(!cursor_over_box);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

TAVRIK_UI_TEST_MAIN(PreviewTest)
#include "preview_test.moc"
