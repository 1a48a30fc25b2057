// Closing the real program while its save is walking, under a real window
// manager (openbox on Xvfb; keys typed through xdotool): the program ends
// within half a second, and the listing file (a FIFO the test reads slowly)
// ends after whole lines of the listing, closed.
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listing/attr_filter.h"
#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/memo_sink.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"
#include "x_session.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tavrik::testing::TempTree;

class CloseDuringWalkTest : public QObject {
    Q_OBJECT

public:
    explicit CloseDuringWalkTest(const std::string& missing) : missing_(QString::fromStdString(missing)) {}

private:
    QString missing_;
    std::string xdotool_;

    // xdotool with `args`; its standard output.
    std::string xdotool(const std::vector<std::string>& args, const std::string& scratch) {
        std::vector<std::string> argv = {xdotool_};
        argv.insert(argv.end(), args.begin(), args.end());
        const tavrik::testing::ProgramResult result = tavrik::testing::run_program(argv, scratch, "", 20s);
        if (result.status != 0) qWarning("xdotool failed: %s", result.err.c_str());
        return result.out;
    }

    // Reads what is there (the FIFO is non-blocking); false at its end (or
    // while no writer has opened it yet).
    static bool read_some(int fd, std::string& into, std::size_t at_most) {
        char buffer[4096];
        while (at_most > 0) {
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, at_most));
            if (got == 0) return false;
            if (got < 0) return true;  // nothing there now
            into.append(buffer, static_cast<std::size_t>(got));
            at_most -= static_cast<std::size_t>(got);
        }
        return true;
    }

private slots:
    void initTestCase() {
        xdotool_ = tavrik::testing::find_program("xdotool");
        if (missing_.isEmpty() && xdotool_.empty()) missing_ = "xdotool is not installed";
        if (!missing_.isEmpty()) TAVRIK_QT_REAL_PART_MISSING(missing_);
    }

    void closing_ends_the_program_and_closes_the_listing_file_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("window manager's close") << "alt+F4";
        QTest::newRow("close button") << "alt+c";
    }
    void closing_ends_the_program_and_closes_the_listing_file() {
        QFETCH(QString, keys);
        TempTree tree;
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 200; ++f) tree.file("d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt");
        tavrik::WalkOptions options;
        options.masks = tavrik::masks_from_states(tavrik::kStartupFilterStates);
        tavrik::MemoSink walked;
        tavrik::walk_tree(tavrik::testing::real_path(tree.root()), options, walked);

        TempTree out;
        const std::string fifo = out.path("listing.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        const std::unique_ptr<const int, void (*)(const int*)> close_reader(&reader,
                                                                            [](const int* fd) { ::close(*fd); });

        // Started in the tree, which is then its search path.
        const std::string start_dir = tavrik::testing::current_directory();
        QCOMPARE(::chdir(tree.root().c_str()), 0);
        tavrik::testing::Daemon program({TAVRIK_PATH}, out.path("tavrik.log"));
        QCOMPARE(::chdir(start_dir.c_str()), 0);
        const std::string window = xdotool({"search", "--sync", "--name", "^Tavrik ver 1.0$"}, out.root());
        QVERIFY2(!window.empty(), "the window did not show");
        const std::string id = window.substr(0, window.find('\n'));
        xdotool({"windowactivate", "--sync", id}, out.root());
        std::this_thread::sleep_for(300ms);
        // From the directory list, which has the focus, to "save"; then the
        // listing file's name in the dialog.
        xdotool({"key", "--delay", "30", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}, out.root());
        std::this_thread::sleep_for(800ms);
        xdotool({"type", "--delay", "5", fifo}, out.root());
        xdotool({"key", "Return"}, out.root());

        // The save writes; read slowly so that it is still walking.
        std::string written;
        const auto give_up = Clock::now() + 15s;
        while (written.size() < 16384 && Clock::now() < give_up) {
            read_some(reader, written, 4096);
            std::this_thread::sleep_for(20ms);
        }
        QVERIFY2(written.size() >= 16384, qPrintable(tavrik::testing::read_file(out.path("tavrik.log")).c_str()));
        QVERIFY(program.running());

        xdotool({"windowactivate", "--sync", id}, out.root());
        xdotool({"key", keys.toStdString()}, out.root());
        const auto asked = Clock::now();
        // Still slowly: the close button acts 100 ms after its key, as a
        // button does, and the walk must not be over by then.
        while (program.running() && Clock::now() < asked + 5s) {
            read_some(reader, written, 4096);
            std::this_thread::sleep_for(10ms);
        }
        const auto ended = Clock::now();
        QVERIFY(!program.running());
        QCOMPARE(program.exit_status(), 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked);
        QVERIFY2(took < 500ms, qPrintable(QStringLiteral("ended %1 ms after the close").arg(took.count())));

        // Its end: the writer has closed it, after whole lines.
        while (read_some(reader, written, std::size_t{1} << 20)) {
        }
        std::string expected;
        std::size_t lines = 0;
        while (expected.size() < written.size() && lines < walked.lines().size())
            expected += walked.lines()[lines++] + "\r\n";
        QVERIFY2(lines < walked.lines().size(), "the walk was over before the close");
        QCOMPARE(written, expected);
    }
};

int main(int argc, char** argv) {
    tavrik::testing::XSession session(1024, 768);
    if (session.missing().empty()) ::setenv("DISPLAY", session.display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    CloseDuringWalkTest test(session.missing());
    return QTest::qExec(&test, argc, argv);
}

#include "close_during_walk_test.moc"
