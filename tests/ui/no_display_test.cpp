// Without a display the window says so in one line and exits 1, also when
// the display named does not answer; platforms that need no display server
// still start, and --help and --version need none.
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ui/display_check.h"

using tavrik::ui::DisplaySetting;
using tavrik::ui::missing_display_message;

// Lets a DisplaySetting be a column of the settings' table.
Q_DECLARE_METATYPE(DisplaySetting)

namespace {

// Expected from both the real program, which adds a line break, and missing_display_message, which
// does not.
const QString kNoDisplay = QStringLiteral("tavrik: no display; set DISPLAY or WAYLAND_DISPLAY, or use tavrik-list");

// In the rows below, an empty string stands for a value that is not given.
DisplaySetting setting(const char* argument, const char* qpa, const char* display, const char* wayland) {
    return {argument, qpa, display, wayland};
}

// Servers that answer, for the settings' table: ":0" and "wayland-0" only.
bool zero_answers(std::string_view platform, const DisplaySetting& given) {
    // Any platform but "xcb" is judged by its Wayland display. An empty name equals neither of the
    // two, so it does not answer.
    return platform == "xcb" ? given.display == ":0" : given.wayland_display == "wayland-0";
}

// An X display number with no server behind it, from 93 on.
QString free_display() {
    for (int number = 93;; ++number) {
        struct stat st {};
        // A local X server keeps its socket under this path, so a failed stat is taken to mean the
        // number is free. If X93 exists, the loop goes on to 94.
        if (::stat(QStringLiteral("/tmp/.X11-unix/X%1").arg(number).toLocal8Bit().constData(), &st) != 0)
            return QStringLiteral(":%1").arg(number);
    }
}

// The real program in an environment without the variables that name a
// display, but for `variables` (NAME=VALUE).
struct Run {
    // Stays -1 when the program hangs, crashes or does not start, so it cannot match the 0 or 1 a
    // test expects.
    int code = -1;
    QString out;
    QString err;
};
Run run_program(const QStringList& variables, const QStringList& args) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment is a copy of the tester's own, whose display would otherwise let the window
    // open.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(name);
    // Splits at the first "=" only, so a value may contain more of them. "DISPLAY=" sets the
    // variable to an empty value, which is not the same as leaving it out.
    for (const QString& variable : variables) environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVRIK_PATH), args);
    Run run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        // Waits for the killed process to end before the QProcess goes out of scope.
        program.waitForFinished();
        return run;
    }
    // The exit code means something only after a normal exit.
    run.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

}  // namespace

class NoDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void the_program_says_so_and_exits_1_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing set") << QStringList{} << kNoDisplay;
        QTest::newRow("X11 chosen, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"} << kNoDisplay;
        // Set but empty counts as not set: the message asks for a display instead of naming one
        // that cannot be opened.
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << kNoDisplay;
        const QString display = free_display();
        QTest::newRow("no X server behind DISPLAY")
            << QStringList{"DISPLAY=" + display} << "tavrik: cannot open display " + display;
        // An absolute name is the socket itself; this one is in a folder of
        // its own, so nothing can be listening there.
        static const QTemporaryDir folder;
        const QString socket = folder.filePath(QStringLiteral("no-such-socket"));
        QTest::newRow("no Wayland socket behind WAYLAND_DISPLAY")
            << QStringList{"WAYLAND_DISPLAY=" + socket} << "tavrik: cannot open display " + socket;
    }
    void the_program_says_so_and_exits_1() {
        QFETCH(QStringList, variables);
        QFETCH(QString, message);
        const Run run = run_program(variables, {});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err, message + "\n");
        // The message belongs on standard error alone.
        QCOMPARE(run.out, QString());
    }

    void help_and_version_need_no_display_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("begins");
        QTest::newRow("--help") << "--help"
                                << "usage: tavrik [Qt options] [DIR]\n";
        QTest::newRow("--version") << "--version"
                                   << "tavrik 1.";
    }
    void help_and_version_need_no_display() {
        QFETCH(QString, option);
        QFETCH(QString, begins);
        const Run run = run_program({}, {option});
        QCOMPARE(run.code, 0);
        // Only the beginning and the final line break are fixed, so the options listed or the
        // digits after "tavrik 1." can change without touching the test.
        QVERIFY2(run.out.startsWith(begins) && run.out.endsWith('\n'), qPrintable(run.out));
        QCOMPARE(run.err, QString());
    }

    void which_settings_have_a_display_data() {
        QTest::addColumn<DisplaySetting>("given");
        QTest::addColumn<QString>("message");  // null: none
        const QString none;
        QTest::newRow("nothing") << setting("", "", "", "") << kNoDisplay;
        QTest::newRow("DISPLAY") << setting("", "", ":0", "") << none;
        QTest::newRow("WAYLAND_DISPLAY") << setting("", "", "", "wayland-0") << none;
        QTest::newRow("offscreen") << setting("", "offscreen", "", "") << none;
        QTest::newRow("offscreen with options") << setting("", "offscreen:size=800x600", "", "") << none;
        QTest::newRow("vnc") << setting("", "vnc", "", "") << none;
        // A chosen platform looks at its own display only: wayland-0 would answer, but xcb cannot
        // use it.
        QTest::newRow("xcb without DISPLAY") << setting("", "xcb", "", "wayland-0") << kNoDisplay;
        QTest::newRow("wayland without WAYLAND_DISPLAY") << setting("", "wayland", ":0", "") << kNoDisplay;
        // One usable entry is enough. wayland has no display here, but xcb has ":0", which
        // answers.
        QTest::newRow("a list, second one can start") << setting("", "wayland;xcb", ":0", "") << none;
        QTest::newRow("a list, none can start") << setting("", "wayland-egl;xcb", "", "") << kNoDisplay;
        QTest::newRow("argument wins over the variable") << setting("offscreen", "xcb", "", "") << none;
        QTest::newRow("argument xcb without DISPLAY") << setting("xcb", "offscreen", "", "") << kNoDisplay;
        QTest::newRow("DISPLAY does not answer") << setting("", "", ":93", "") << "tavrik: cannot open display :93";
        // With no platform chosen both displays are tried, and the message names both, X first.
        QTest::newRow("neither answers") << setting("", "", ":93", "wayland-9")
                                         << "tavrik: cannot open display :93, wayland-9";
        QTest::newRow("the other one answers") << setting("", "", ":93", "wayland-0") << none;
        // Only the display that was tried is named; ":0" would answer but is not asked.
        QTest::newRow("the one chosen does not answer")
            << setting("", "wayland", ":0", "wayland-9") << "tavrik: cannot open display wayland-9";
        // offscreen needs no server, so the dead ":93" must not matter.
        QTest::newRow("no server asked for") << setting("", "offscreen", ":93", "") << none;
    }
    void which_settings_have_a_display() {
        QFETCH(DisplaySetting, given);
        QFETCH(QString, message);
        // Passing zero_answers in place of a real connection makes the result independent of the
        // servers on the machine.
        const std::optional<std::string> said = missing_display_message(given, zero_answers);
        QCOMPARE(said ? QString::fromStdString(*said) : QString(), message);
    }
};

// Creates no GUI application, so the test itself runs on a machine without a display.
QTEST_GUILESS_MAIN(NoDisplayTest)
#include "no_display_test.moc"
