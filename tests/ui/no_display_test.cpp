// Without a display the window says so in one line and exits 1; platforms
// that need no display server still start.
#include <QProcess>
#include <QTest>

#include "ui/display_check.h"

using tavrik::ui::DisplaySetting;
using tavrik::ui::missing_display_message;

Q_DECLARE_METATYPE(DisplaySetting)

namespace {

const QString kMessage = QStringLiteral("tavrik: no display; set DISPLAY or WAYLAND_DISPLAY, or use tavrik-list\n");

DisplaySetting setting(const char* argument, const char* qpa, const char* display, const char* wayland) {
    return {argument, qpa, display, wayland};
}

}  // namespace

class NoDisplayTest : public QObject {
    Q_OBJECT

private slots:
    // The real program, with the variables that name a display removed.
    void the_program_says_so_and_exits_1_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::newRow("nothing set") << QStringList{};
        QTest::newRow("X11 chosen, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"};
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="};
    }
    void the_program_says_so_and_exits_1() {
        QFETCH(QStringList, variables);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        for (const QString& variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVRIK_PATH), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), kMessage);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    void which_settings_have_a_display_data() {
        QTest::addColumn<DisplaySetting>("given");
        QTest::addColumn<bool>("missing");
        QTest::newRow("nothing") << setting("", "", "", "") << true;
        QTest::newRow("DISPLAY") << setting("", "", ":0", "") << false;
        QTest::newRow("WAYLAND_DISPLAY") << setting("", "", "", "wayland-0") << false;
        QTest::newRow("offscreen") << setting("", "offscreen", "", "") << false;
        QTest::newRow("offscreen with options") << setting("", "offscreen:size=800x600", "", "") << false;
        QTest::newRow("vnc") << setting("", "vnc", "", "") << false;
        QTest::newRow("xcb without DISPLAY") << setting("", "xcb", "", "wayland-0") << true;
        QTest::newRow("wayland without WAYLAND_DISPLAY") << setting("", "wayland", ":0", "") << true;
        QTest::newRow("a list, second one can start") << setting("", "wayland;xcb", ":0", "") << false;
        QTest::newRow("a list, none can start") << setting("", "wayland-egl;xcb", "", "") << true;
        QTest::newRow("argument wins over the variable") << setting("offscreen", "xcb", "", "") << false;
        QTest::newRow("argument xcb without DISPLAY") << setting("xcb", "offscreen", "", "") << true;
    }
    void which_settings_have_a_display() {
        QFETCH(DisplaySetting, given);
        QFETCH(bool, missing);
        QCOMPARE(missing_display_message(given).has_value(), missing);
    }
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "no_display_test.moc"
