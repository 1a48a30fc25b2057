// The window during a listing command: it answers events while the lines
// come, its command inputs are disabled, Escape stops the walk keeping what
// was made, a save shows its progress in the title, the memo's lines record
// no undo step, and a folder dropped on the window fills "Search Path".
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listing/attr_filter.h"
#include "listing/line_sink.h"
#include "listing/listing_job.h"
#include "listing/walk.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"
#include "ui/byte_text.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::TempTree;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;
using tavrik::ui::testing::wait_for_command_end;

namespace {

// What the window showed the moment the first lines of a command came.
struct FirstLines {
    bool seen = false;
    bool running = false;
    bool end_marker = false;
    bool inputs_disabled = false;
    bool others_enabled = false;
    std::optional<Qt::CursorShape> cursor;
};

QList<QWidget*> command_inputs(const TForm1& form) {
    return {form.Button4,   form.Button3,           form.Button2,       form.CheckBox1, form.CheckBox2,
            form.CheckBox3, form.CheckBox4,         form.CheckBox5,     form.CheckBox6, form.Edit1,
            form.Edit2,     form.DirectoryListBox1, form.DriveComboBox1};
}

bool all_enabled(const QList<QWidget*>& widgets, bool enabled) {
    for (const QWidget* widget : widgets)
        if (widget->isEnabled() != enabled) return false;
    return true;
}

QString as_memo_lines(const std::vector<std::string>& lines, std::size_t count) {
    QString text;
    for (std::size_t i = 0; i < count; ++i) text += tavrik::ui::text_of_bytes(lines[i]) + "\n";
    return text;
}

}  // namespace

class LongCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree;  // shared: a large tree takes a while to make
    std::vector<std::string> listing;
    std::unique_ptr<TForm1> form;

    // Calls `act` (once) when the first lines of the command reach the memo,
    // after noting what the window showed then.
    void on_first_lines(FirstLines& first, std::function<void()> act = {}) {
        connect(form->Memo1, &tavrik::ui::MemoView::linesAppended, this, [this, &first, act = std::move(act)] {
            if (first.seen) return;
            first.seen = true;
            first.running = form->command_running();
            first.end_marker = memo_text(*form).contains("[End]");
            first.inputs_disabled = all_enabled(command_inputs(*form), false);
            first.others_enabled = form->BitBtn1->isEnabled() && form->Memo1->isEnabled();
            if (QGuiApplication::overrideCursor()) first.cursor = QGuiApplication::overrideCursor()->shape();
            if (act) act();
        });
    }

private slots:
    void initTestCase() {
        tree = std::make_unique<TempTree>();
        // Enough lines that the walk is still under way when its first lines
        // reach the memo, however busy the machine: three times what the walk
        // may make before it waits for the window to take them, so it cannot
        // end while the window's thread has not run.
        constexpr std::size_t kFolders = 8;
        constexpr std::size_t kFilesEach = 3 * tavrik::ListingJob::kMaxPendingLines / kFolders;
        for (std::size_t d = 0; d < kFolders; ++d)
            for (std::size_t f = 0; f < kFilesEach; ++f) tree->file("d" + std::to_string(d) + "/f" + std::to_string(f));
        tavrik::WalkOptions options;
        options.masks = tavrik::masks_from_states(tavrik::kStartupFilterStates);
        tavrik::MemoSink memo;
        tavrik::walk_tree(tree->root(), options, memo);
        listing = memo.lines();
        QVERIFY(listing.size() >= 3 * tavrik::ListingJob::kMaxPendingLines);
    }
    void cleanupTestCase() { tree.reset(); }
    void init() {
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
        form->Edit1->setText(QString::fromStdString(tree->root()));
        form->activateWindow();  // keys go to the active window
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void cleanup() { form.reset(); }

    // The first lines show while the command runs, with the inputs disabled
    // and the wait cursor; a timer posted then fires before the command
    // ends; at the end every line is there in order, then "[End]", and the
    // window is back as it was.
    void preview_shows_lines_while_the_window_answers() {
        FirstLines first;
        bool timer_while_running = false;
        on_first_lines(first,
                       [&] { QTimer::singleShot(0, this, [&] { timer_while_running = form->command_running(); }); });
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(form->command_running());  // the click has returned, the walk goes on
        QVERIFY(wait_for_command_end(*form));
        QVERIFY(first.seen);
        QVERIFY(first.running);
        QVERIFY(!first.end_marker);
        QVERIFY(first.inputs_disabled);
        QVERIFY(first.others_enabled);
        QCOMPARE(first.cursor, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(timer_while_running);
        QCOMPARE(memo_text(*form), "Memo1\n" + as_memo_lines(listing, listing.size()) + "[End]\n");
        QCOMPARE(form->last_line, listing.back());
        QVERIFY(all_enabled(command_inputs(*form), true));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Escape mid-walk: the lines the walk made until then are in the memo at
    // once, in order, the last of them last_line, and no line follows them;
    // no "[End]" and no error box; the next Preview runs whole.
    void escape_stops_the_walk() {
        FirstLines first;
        QString at_escape;
        on_first_lines(first, [this, &at_escape] {
            // Where the user's key goes: the focus left the disabled button.
            QTimer::singleShot(0, this, [this, &at_escape] {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus != nullptr ? focus : form.get(), Qt::Key_Escape);
                at_escape = memo_text(*form);
            });
        });
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(wait_for_command_end(*form));
        QVERIFY(first.seen);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        const QString memo = memo_text(*form);
        QCOMPARE(memo, at_escape);
        QVERIFY(!memo.contains("[End]"));
        const qsizetype kept = memo.count('\n') - 1;  // after "Memo1"
        QVERIFY(kept > 0);
        QVERIFY(kept <= static_cast<qsizetype>(listing.size()));
        QCOMPARE(memo, "Memo1\n" + as_memo_lines(listing, static_cast<std::size_t>(kept)));
        QCOMPARE(form->last_line, listing[static_cast<std::size_t>(kept) - 1]);
        QVERIFY(all_enabled(command_inputs(*form), true));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        disconnect(form->Memo1, nullptr, this, nullptr);
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(wait_for_command_end(*form));
        QCOMPARE(memo_text(*form), memo + as_memo_lines(listing, listing.size()) + "[End]\n");
    }

    // The user's typing can be undone until the next listing; the listing's
    // lines are no undo step, and typing after it is undone alone.
    void appended_lines_record_no_undo_step() {
        QTest::keyClicks(form->Memo1, "abc");
        QVERIFY(form->Memo1->isUndoAvailable());
        form->Edit1->setText(QString::fromStdString(tree->path("d0")));
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(wait_for_command_end(*form));
        QVERIFY(!form->Memo1->isUndoAvailable());
        const QString listed = memo_text(*form);
        QVERIFY(listed.endsWith("[End]\n"));
        form->Memo1->setCursorPosition(form->Memo1->length());
        QTest::keyClicks(form->Memo1, "xyz");
        QCOMPARE(memo_text(*form), listed + "xyz");
        form->Memo1->undo();
        QCOMPARE(memo_text(*form), listed);
        QVERIFY(!form->Memo1->isUndoAvailable());
    }

    // A save into a FIFO whose reader is slow: the walk waits for it, the
    // title counts the lines written, the inputs are disabled. Escape stops
    // it: the file ends (closed) after whole lines, the walk's first ones;
    // no "[End]"; the title is restored.
    void save_shows_progress_and_escape_closes_the_file() {
        TempTree out;
        const std::string fifo = out.path("listing.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        // Closed in every outcome: a save still writing then fails and ends.
        const std::unique_ptr<const int, void (*)(const int*)> close_reader(&reader,
                                                                            [](const int* fd) { ::close(*fd); });
        const QString title = form->windowTitle();
        auto dialog = tavrik::ui::testing::confirm_file_dialog(QString::fromStdString(fifo));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(dialog->done());
        QVERIFY(form->command_running());
        QTRY_VERIFY(form->windowTitle().startsWith(title + " - "));
        QVERIFY(form->windowTitle().endsWith(" lines"));
        QVERIFY(all_enabled(command_inputs(*form), false));
        QVERIFY(form->BitBtn1->isEnabled());

        form->activateWindow();  // again, after the dialog
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_Escape);
        std::string written;
        char buffer[4096];
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
                                         written.append(buffer, static_cast<std::size_t>(got));
                                     return !form->command_running();
                                 }()),
                                 20000);
        for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
            written.append(buffer, static_cast<std::size_t>(got));
        QVERIFY(!written.empty());
        std::string expected;
        std::size_t lines = 0;
        while (expected.size() < written.size() && lines < listing.size()) expected += listing[lines++] + "\r\n";
        QVERIFY(lines < listing.size());
        QCOMPARE(written, expected);
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
        QCOMPARE(form->windowTitle(), title);
        QVERIFY(all_enabled(command_inputs(*form), true));
    }

    // A folder (its name's bytes as the file manager encodes them) goes into
    // Edit1; a file, two folders or plain text are refused.
    void dropped_folder_fills_search_path_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("file") << "file" << false;
        QTest::newRow("two folders") << "two" << false;
        QTest::newRow("text") << "text" << false;
    }
    void dropped_folder_fills_search_path() {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        TempTree drop;
        const std::string folder = drop.dir("a b%\xE9");
        drop.file("a b%\xE9/f.txt");
        const QByteArray encoded = "file://" + QByteArray::fromStdString(folder).toPercentEncoding("/");
        const QUrl folder_url = QUrl::fromEncoded(encoded);
        QMimeData data;
        if (kind == "folder") data.setUrls({folder_url});
        if (kind == "file") data.setUrls({QUrl::fromEncoded(encoded + "/f.txt")});
        if (kind == "two") data.setUrls({folder_url, folder_url});
        if (kind == "text") data.setText(QString::fromStdString(drop.root()));
        form->Edit1->setText("before");
        const QPoint at = form->Label5->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &dropped);
        QCOMPARE(dropped.isAccepted(), accepted);
        QCOMPARE(tavrik::ui::bytes_of_text(form->Edit1->text()), accepted ? folder : std::string("before"));
    }
};

TAVRIK_UI_TEST_MAIN(LongCommandTest)
#include "long_command_test.moc"
