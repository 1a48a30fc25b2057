// `tavrik [DIR]`: the window starts as if run in DIR; a DIR that cannot be
// entered is named on standard error and the window starts as usual.
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/test_locale.h"
#include "ui/form1.h"
#include "ui/start_folder.h"
#include "ui_test_support.h"

using tavrik::testing::TempTree;

namespace {

std::string cwd() { return tavrik::testing::current_directory(); }
// Applied to an expected path before it is compared with cwd(), since a path that runs through a
// symbolic link can be spelled differently from the current directory.
std::string real(const std::string& path) { return tavrik::testing::real_path(path); }

// The program on the offscreen platform, with a runtime folder of its own so
// that Qt has nothing to say about a missing one.
QProcessEnvironment offscreen(const TempTree& runtime) {
    // Starts from the test's own environment, so the child also gets its locale, on which the
    // Japanese text expected from the program depends. The inserts below replace any values
    // already set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Only the path is handed over, so the folder has to outlive the child: callers declare the
    // TempTree before the QProcess, which is therefore destroyed first.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.root()));
    return environment;
}

}  // namespace

// The current directory belongs to the whole process, so a test that enters a folder would change
// the start of the next one. init() notes the directory in start_dir before each test function and
// data row, and cleanup() returns there; tests also compare against start_dir to show that nothing
// moved.
class StartFolderTest : public QObject {
    Q_OBJECT

    std::string start_dir;

private slots:
    void init() { start_dir = cwd(); }
    // Runs after a failed test too, and a failed return is itself reported as a failure.
    void cleanup() { QCOMPARE(::chdir(start_dir.c_str()), 0); }

    void arguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("folder");  // null for none
        QTest::addColumn<QString>("error");   // empty when the line is right
        // QString() is null while "" is merely empty; arguments() tells "no folder" by isNull(),
        // so the two can't be swapped in this column.
        QTest::newRow("nothing") << QStringList{} << QString() << "";
        QTest::newRow("a folder") << QStringList{"/tmp"} << "/tmp"
                                  << "";
        QTest::newRow("relative") << QStringList{"sub dir"} << "sub dir"
                                  << "";
        // After "--" a leading dash no longer marks an option, whereas "--bogus" without it is
        // refused below.
        QTest::newRow("after --") << QStringList{"--", "-odd"} << "-odd"
                                  << "";
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << "-"
                                               << "";
        QTest::newRow("two folders") << QStringList{"a", "b"} << QString() << "tavrik: more than one DIR given\n";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << QString() << "tavrik: unknown option --bogus\n";
    }
    void arguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, folder);
        QFETCH(QString, error);
        std::vector<std::string> given;
        for (const QString& arg : args) given.push_back(arg.toStdString());
        std::optional<std::string> parsed;
        std::string message;
        // The result says whether the line was accepted; the folder and the error text come back
        // through the last two arguments. For {"a", "b"} it is false and only message is compared;
        // for {} it is true and parsed must stay empty.
        const bool ok = tavrik::ui::parse_start_arguments(given, parsed, message);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QCOMPARE(QString::fromStdString(message), error);
        } else if (folder.isNull()) {
            QVERIFY(!parsed);
        } else {
            QVERIFY(parsed);
            QCOMPARE(QString::fromStdString(*parsed), folder);
        }
    }

    // The window made afterwards lists DIR and shows it in "Search Path".
    void the_window_starts_in_the_folder() {
        TempTree tree;
        tree.dir("start here/child");
        const std::string folder = real(tree.path("start here"));
        // An empty result means there is nothing to report. The form is made only after this call,
        // because its Edit1 is expected to show the directory current by then.
        QVERIFY(!tavrik::ui::enter_start_folder(tree.path("start here")));
        QCOMPARE(cwd(), folder);
        auto form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
        QCOMPARE(form->Edit1->text(), QString::fromStdString(folder));
    }

    // A share's folder is no directory here: the current one stays, and it
    // goes into "Search Path" as given.
    void a_share_goes_into_the_search_path() {
        const std::string share = "smb://server/share/sub/";
        QVERIFY(!tavrik::ui::enter_start_folder(share));
        QCOMPARE(cwd(), start_dir);
        // The share comes back unchanged, its trailing slash included. A plain path gives no
        // value, as it is entered as a directory instead.
        QCOMPARE(tavrik::ui::start_search_path(share), std::optional<std::string>(share));
        QCOMPARE(tavrik::ui::start_search_path(std::string("/srv/share")), std::optional<std::string>());
    }

    void a_folder_that_cannot_be_entered_is_named_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("message");  // after "tavrik: FOLDER: "
        QTest::addColumn<QString>("shown");    // the name as the message gives it
        QTest::newRow("missing") << "missing" << tavrik::testing::kJapaneseLocale << "ﾌｧｲﾙが見つかりません."
                                 << "missing";
        QTest::newRow("a file") << "file.txt" << tavrik::testing::kJapaneseLocale << "不正なﾌｧｲﾙ名です."
                                << "file.txt";
        QTest::newRow("missing, English") << "missing" << tavrik::testing::kEnglishLocale << "File not found."
                                          << "missing";
        QTest::newRow("a file, English") << "file.txt" << tavrik::testing::kEnglishLocale << "Path not found."
                                         << "file.txt";
        // Terminal controls in the name are quoted: it must not steer the terminal.
        QTest::newRow("controls") << "e\033]0;PWN\a\033[2J" << tavrik::testing::kEnglishLocale << "File not found."
                                  << "e\\033]0;PWN\\a\\033[2J";
    }
    void a_folder_that_cannot_be_entered_is_named() {
        QFETCH(QString, relative);
        QFETCH(QString, locale);
        QFETCH(QString, message);
        TempTree tree;
        // The only entry created: the "missing" and "controls" rows name nothing that exists,
        // while "file.txt" exists but is not a directory.
        tree.file("file.txt");
        const std::string folder = tree.path(relative.toStdString());
        // Has to be in place before enter_start_folder(), which returns the message already
        // worded.
        const tavrik::testing::ScopedLocale switched(locale.toUtf8().constData());
        const std::optional<std::string> refused = tavrik::ui::enter_start_folder(folder);
        // Leaves the test on an empty result, before the dereference below.
        QVERIFY(refused);
        QFETCH(QString, shown);
        // Puts the same parent folder before the name as displayed. In the "controls" row the
        // escape byte becomes the four characters \033 and the bell becomes \a.
        const std::string folder_shown = tree.path(shown.toStdString());
        QCOMPARE(QString::fromStdString(*refused),
                 QString::fromStdString("tavrik: " + folder_shown + ": ") + message + "\n");
        QCOMPARE(cwd(), start_dir);
    }

    // The real program: the line, and the window still starts.
    void the_program_names_the_folder_and_starts() {
        const TempTree runtime;
        QProcess program;
        program.setProcessEnvironment(offscreen(runtime));
        program.start(QStringLiteral(TAVRIK_PATH), {QStringLiteral("/no/such/folder")});
        QVERIFY(program.waitForStarted());
        QByteArray err;
        // Standard error may arrive in pieces, so they are joined until a newline ends them, for
        // at most 100 rounds of up to 100 ms, about 10 seconds. The wait's result is ignored
        // because it concerns the current read channel, standard output by default.
        for (int i = 0; i < 100 && !err.endsWith('\n'); ++i) {
            program.waitForReadyRead(100);
            err += program.readAllStandardError();
        }
        QCOMPARE(QString::fromUtf8(err), QStringLiteral("tavrik: /no/such/folder: ﾌｧｲﾙが見つかりません.\n"));
        // Gives a program that would quit after its message time to do so, and runs the event loop
        // so that QProcess notices; an immediate check could pass too early.
        QTest::qWait(300);
        QCOMPARE(program.state(), QProcess::Running);
        // The window would stay open, so the program is ended here and waited for before the
        // QProcess is destroyed.
        program.kill();
        QVERIFY(program.waitForFinished(10000));
    }

    void the_program_refuses_a_wrong_line() {
        const TempTree runtime;
        QProcess program;
        program.setProcessEnvironment(offscreen(runtime));
        program.start(QStringLiteral(TAVRIK_PATH), {QStringLiteral("a"), QStringLiteral("b")});
        // No kill here: a refused line has to end the program by itself, and the exit code is
        // meaningful only once it has finished.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        // With the program ended, one read gets the whole output: the parser's message from the
        // "two folders" row, then the usage line.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
                 QStringLiteral("tavrik: more than one DIR given\nusage: tavrik [Qt options] [DIR]\n"));
    }
};

TAVRIK_UI_TEST_MAIN(StartFolderTest)

#include "start_folder_test.moc"
