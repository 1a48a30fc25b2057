// Times, side by side and in alternating runs, the two halves of a "Preview"
// and the Preview itself: the walk (tavrik-list -o FILE on the same tree), the
// window's memo taking the same lines alone (one insertion, shown), and
// "Preview" in the real window. A Preview that overlaps its walk with the
// memo costs about the larger of the two halves. Then "Preview" into memos
// that already hold N lines.
//
// Each Preview is pinged every 20 ms by a timer on the window's event loop;
// the worst answer is how late the latest ping came.
//
// With --once, a single "Preview" of the tree instead, with its time, its
// worst answer and the memory the memo keeps per line (resident size after,
// less before); then a Preview stopped by Escape after 200 ms (the time
// from Escape to the buttons back), and the window closed and destroyed
// with the memo full (the time it takes).
//
// Usage: window_preview_bench [--lister PATH] [--dir DIR] [--runs N] [--entries N] [--folders N] [--once]
// The tree (about --entries entries, default 100,000) is built under DIR once
// and reused by later runs; with --folders N it is N folders of files right
// under the root (1,000 for 1,000 x 1,000), else 20 folders of 10 each. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QCoreApplication>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/form1.h"
#include "ui/memo_append.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string lister = TAVRIK_LIST_PATH;
    std::string dir = "/tmp/tavrik-window-bench";
    int runs = 5;
    long entries = 100000;
    long folders = 0;  // 0: 20 folders of 10 subfolders
    bool once = false;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--once") {
            options.once = true;
            --i;
            continue;
        }
        if (i + 1 == argc) throw std::runtime_error("missing value for " + key);
        const std::string value = argv[i + 1];
        if (key == "--lister") options.lister = value;
        else if (key == "--dir") options.dir = value;
        else if (key == "--runs") options.runs = std::max(1, std::atoi(value.c_str()));
        else if (key == "--entries") options.entries = std::max(1L, std::atol(value.c_str()));
        else if (key == "--folders") options.folders = std::max(0L, std::atol(value.c_str()));
        else throw std::runtime_error("unknown option " + key);
    }
    return options;
}

void make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + path);
}

void make_file(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file);
    ::close(fd);
}

// 20 top folders of 10 subfolders each, the files spread over the
// subfolders; or --folders folders right under the root.
std::string make_tree(const Options& options) {
    const std::string root = options.dir + "/tree" + std::to_string(options.entries) +
                             (options.folders > 0 ? "-flat" + std::to_string(options.folders) : "");
    const std::string marker = root + ".complete";
    if (::access(marker.c_str(), F_OK) == 0) return root;
    make_dir(options.dir);
    make_dir(root);
    if (options.folders > 0) {
        const long files = std::max(1L, (options.entries - options.folders) / options.folders);
        for (long d = 0; d < options.folders; ++d) {
            const std::string folder = root + "/dir" + std::to_string(d);
            make_dir(folder);
            for (long f = 0; f < files; ++f) make_file(folder + "/file" + std::to_string(f) + ".txt");
        }
        std::ofstream(marker).put('\n');
        return root;
    }
    const long folders = 20 * 10 + 20;
    const long files_per_sub = std::max(1L, (options.entries - folders) / 200);
    for (int t = 0; t < 20; ++t) {
        const std::string top = root + "/dir" + std::to_string(t);
        make_dir(top);
        for (int m = 0; m < 10; ++m) {
            const std::string sub = top + "/sub" + std::to_string(m);
            make_dir(sub);
            for (long f = 0; f < files_per_sub; ++f) make_file(sub + "/file" + std::to_string(f) + ".txt");
        }
    }
    std::ofstream(marker).put('\n');
    return root;
}

double seconds_of(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void run_lister(const Options& options, const std::string& root, const std::string& out) {
    std::vector<std::string> args = {options.lister, "-o", out, root};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + options.lister);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("tavrik-list failed");
}

// The memo's text for `lines` lines of listing-like text after "Memo1".
QString memo_holding(long lines) {
    QString text = QStringLiteral("Memo1\n");
    const QString line = QStringLiteral("/tmp/tavrik-window-bench/earlier/listing/line.txt\n");
    text.reserve(static_cast<qsizetype>(text.size() + line.size() * lines));
    for (long i = 0; i < lines; ++i) text += line;
    return text;
}

// The command runs on while the event loop does.
void wait_for_command_end(tavrik::ui::TForm1& form) {
    while (form.command_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The worst answer of the last Preview to a ping every 20 ms (seconds late).
double worst_answer = 0;

// One "Preview" as the user gets it: the click, the command, then the repaint
// that follows.
double time_preview_as_is(tavrik::ui::TForm1& form) {
    constexpr auto kPing = std::chrono::milliseconds(20);
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    auto due = Clock::now() + kPing;
    worst_answer = 0;
    QObject::connect(&ping, &QTimer::timeout, [&due, kPing] {
        const auto now = Clock::now();
        worst_answer = std::max(worst_answer, std::chrono::duration<double>(now - due).count());
        due = now + kPing;
    });
    ping.start(kPing);
    return seconds_of([&form] {
        form.Button4->click();
        wait_for_command_end(form);
        QCoreApplication::processEvents();
    });
}

// The same into a memo that holds `memo_lines` lines after "Memo1".
double time_preview(tavrik::ui::TForm1& form, long memo_lines) {
    form.Memo1->setPlainText(memo_holding(memo_lines));
    QCoreApplication::processEvents();
    return time_preview_as_is(form);
}

// The process's resident size in bytes, after handing freed memory back.
long resident_bytes(bool trim = true) {
    if (trim) ::malloc_trim(0);
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// One Preview into a fresh memo: its time and the bytes it keeps per line.
void preview_once(tavrik::ui::TForm1& form) {
    form.Memo1->setPlainText(QStringLiteral("Memo1\n"));
    QCoreApplication::processEvents();
    const long before = resident_bytes();
    const double seconds = time_preview_as_is(form);
    const long untrimmed = resident_bytes(false);  // as the user's process has it
    const long after = resident_bytes();
    const long lines = form.Memo1->lineCount() - 3;  // "Memo1", "[End]", the empty last block
    std::printf(
        "Preview of %ld lines: %.3f s, worst answer to a 20 ms ping %.1f ms late, %.0f bytes per line kept "
        "(resident %ld MB before, %ld MB after; %.0f bytes per line before freed memory is handed back)\n",
        lines, seconds, worst_answer * 1e3,
        static_cast<double>(after - before) / static_cast<double>(std::max(1L, lines)), before >> 20, after >> 20,
        static_cast<double>(untrimmed - before) / static_cast<double>(std::max(1L, lines)));
}

// A Preview stopped by Escape (the window's shortcut) after 200 ms: the time
// from Escape until the command has ended and the buttons are back.
void escape_once(tavrik::ui::TForm1& form) {
    QShortcut* escape = nullptr;
    for (QShortcut* shortcut : form.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_Escape)) escape = shortcut;
    if (escape == nullptr) throw std::runtime_error("no Escape shortcut");
    form.Button4->click();
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until && form.command_running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!form.command_running()) {
        std::printf("Escape: the Preview ended before 200 ms\n");
        return;
    }
    const double seconds = seconds_of([&] {
        QMetaObject::invokeMethod(escape, "activated");
        while (form.command_running() || !form.Button4->isEnabled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    std::printf("Escape after 200 ms: controls back %.1f ms later (memo %lld lines)\n", seconds * 1e3,
                static_cast<long long>(form.Memo1->lineCount()));
}

// The listing file's lines without their CR LF.
std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The memo alone: the same lines in one insertion, then the repaint.
double time_memo(tavrik::ui::TForm1& form, const std::vector<std::string>& lines) {
    form.Memo1->setPlainText(QStringLiteral("Memo1\n"));
    QCoreApplication::processEvents();
    return seconds_of([&] {
        // As a command appends them: no undo step recorded.
        form.Memo1->setUndoRedoEnabled(false);
        tavrik::ui::memo_add_lines(*form.Memo1, lines);
        form.Memo1->setUndoRedoEnabled(true);
        QCoreApplication::processEvents();
    });
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        const Options options = parse(argc, argv);
        std::printf("building the tree under %s ...\n", options.dir.c_str());
        std::fflush(stdout);
        const std::string root = make_tree(options);

        tavrik::ui::Application app(argc, argv);
        auto form = tavrik::ui::create_main_form(app);
        form->show();
        QCoreApplication::processEvents();
        form->Edit1->setText(QString::fromStdString(root));
        if (options.once) {
            preview_once(*form);
            escape_once(*form);
            const long lines = static_cast<long>(form->Memo1->lineCount());
            const double closing = seconds_of([&form] {
                form->close();
                form.reset();
            });
            std::printf("close and destroy the window holding %ld lines: %.1f ms\n", lines, closing * 1e3);
            return 0;
        }

        const std::string out = options.dir + "/lister-out.txt";
        run_lister(options, root, out);  // warms the caches; its lines feed the memo
        const std::vector<std::string> lines = file_lines(out);
        std::printf("load average before: %s (%u CPUs online)\n", load_average().c_str(),
                    static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));

        // Each run times all three, in an order that rotates from run to run.
        std::vector<double> walk, memo, preview, answers;
        for (int run = 0; run < options.runs; ++run) {
            for (int step = 0; step < 3; ++step) {
                switch ((run + step) % 3) {
                    case 0: walk.push_back(seconds_of([&] { run_lister(options, root, out); })); break;
                    case 1: memo.push_back(time_memo(*form, lines)); break;
                    case 2:
                        preview.push_back(time_preview(*form, 0));
                        answers.push_back(worst_answer);
                        break;
                }
            }
        }
        // Same lines both ways: after a Preview the memo holds "Memo1", the
        // listing and "[End]".
        time_preview(*form, 0);
        const long listed = static_cast<long>(lines.size());
        const long memo_lines = form->Memo1->lineCount() - 1;  // last block is empty
        std::printf("lines: walk %ld, Preview %ld%s\n", listed, memo_lines - 2,
                    listed == memo_lines - 2 ? "" : "  (MISMATCH)");
        std::printf("load average after:  %s\n\n", load_average().c_str());
        const double w = median(walk), m = median(memo), p = median(preview);
        const double floor = std::max(w, m);
        std::printf("medians over %d alternating runs (s):\n", options.runs);
        std::printf("%12s %12s %12s\n", "walk", "memo alone", "Preview");
        std::printf("%12.3f %12.3f %12.3f\n", w, m, p);
        std::printf("Preview / max(walk, memo) = %.2f (target at most 1.2); sum would be %.2f\n", p / floor,
                    (w + m) / floor);
        std::printf(
            "Preview / walk (tavrik-list -o) = %.2f; worst answer to a 20 ms ping, median over the runs: %.1f ms "
            "late\n",
            p / w, median(answers) * 1e3);
        std::printf("\nPreview into a memo that already holds N lines:\n");
        std::printf("%10s %10s %12s\n", "N", "median s", "vs N=0");
        double base = 0;
        for (long n : {0L, 100000L, 200000L, 400000L}) {
            std::vector<double> times;
            for (int run = 0; run < std::max(3, options.runs / 2); ++run) times.push_back(time_preview(*form, n));
            const double t = median(times);
            if (n == 0) base = t;
            std::printf("%10ld %10.3f %11.2fx\n", n, t, t / base);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_preview_bench: %s\n", error.what());
        return 1;
    }
}
