// The memo against QPlainTextEdit, filled the same way, at 300,000 and
// 1,000,000 lines of 38 bytes: each turn of the event loop hands the widget
// lines in steps of 4,096 until the window's time budget is spent, as a
// Preview does. For each widget, in alternating runs:
//   take      the time from the first line to the last shown
//   stall     the longest gap between two turns of the event loop meanwhile
//             (a 5 ms timer's longest wait)
//   bytes     resident growth per line (after, less before; freed memory
//             handed back first)
//   copy      select all + copy to the clipboard
//   key       a keystroke at the end of the text, with its repaint (median
//             of 15)
//   scroll    scrolling to the middle, with its repaint
// and the ratio memo / QPlainTextEdit of each median.
//
// Usage: memo_bench [--runs N] [--lines N]... Runs on Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listing/delivery_pace.h"
#include "listing/line_block.h"
#include "ui/byte_text.h"
#include "ui/memo_append.h"
#include "ui/memo_view.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStepLines = 4096;  // as the window hands lines on
constexpr std::size_t kBlockLines = tavrik::delivery_pace::kMaxPendingLines;
constexpr std::size_t kLineBytes = 38;  // with its line break

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long resident_bytes() {
    ::malloc_trim(0);
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// `count` lines of 37 bytes (38 with the break) in blocks as the walk hands them over.
std::vector<tavrik::LineBlock> make_lines(std::size_t count) {
    std::vector<tavrik::LineBlock> blocks;
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kBlockLines == 0) blocks.emplace_back();
        std::snprintf(line, sizeof line, "/srv/share/tree/d%04zu/file%06zu.txt", i / 1000 % 10000, i % 1000000);
        std::string text(line);
        text.resize(kLineBytes - 1, 'x');
        blocks.back().push_back(text);
    }
    return blocks;
}

// One widget kind behind the same steps.
struct Subject {
    virtual ~Subject() = default;
    virtual QAbstractScrollArea& widget() = 0;
    virtual void add(const tavrik::LineBlock& lines, std::size_t first, std::size_t last) = 0;
    virtual void select_all_and_copy() = 0;
    virtual void caret_to_end() = 0;
    virtual QString text_end(int count) = 0;
};

struct Memo final : Subject {
    tavrik::ui::MemoView memo;
    Memo() { memo.setUndoRedoEnabled(false); }
    QAbstractScrollArea& widget() override { return memo; }
    void add(const tavrik::LineBlock& lines, std::size_t first, std::size_t last) override {
        tavrik::ui::memo_add_lines(memo, lines, first, last);
    }
    void select_all_and_copy() override {
        memo.selectAll();
        memo.copy();
    }
    void caret_to_end() override {
        memo.setUndoRedoEnabled(true);  // the user's typing is recorded
        memo.setCursorPosition(memo.length());
    }
    QString text_end(int count) override { return memo.text(memo.length() - count, memo.length()); }
};

// As the window filled QPlainTextEdit: each step one insertion at the end.
struct Plain final : Subject {
    QPlainTextEdit edit;
    Plain() {
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.document()->setUndoRedoEnabled(false);
    }
    QAbstractScrollArea& widget() override { return edit; }
    void add(const tavrik::LineBlock& lines, std::size_t first, std::size_t last) override {
        const std::string_view bytes = lines.text(first, last);
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(tavrik::ui::text_of_bytes(bytes));
        edit.setTextCursor(cursor);
    }
    void select_all_and_copy() override {
        edit.selectAll();
        edit.copy();
    }
    void caret_to_end() override {
        edit.document()->setUndoRedoEnabled(true);
        edit.moveCursor(QTextCursor::End);
    }
    QString text_end(int count) override { return edit.toPlainText().right(count); }
};

struct Figures {
    double take = 0, stall = 0, bytes = 0, copy = 0, key = 0, scroll = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures measure(bool memo, const std::vector<tavrik::LineBlock>& blocks, std::size_t lines) {
    Figures figures;
    const long before = resident_bytes();
    std::unique_ptr<Subject> subject = memo ? std::unique_ptr<Subject>(new Memo) : std::unique_ptr<Subject>(new Plain);
    QAbstractScrollArea& widget = subject->widget();
    widget.resize(385, 153);  // the memo's size in the form
    widget.show();
    QApplication::processEvents();

    // The fill, driven as CommandRun drives it.
    std::size_t block = 0, handed = 0;
    bool done = false;
    QTimer deliver;
    deliver.setSingleShot(true);
    QObject::connect(&deliver, &QTimer::timeout, [&] {
        const auto start = Clock::now();
        while (block < blocks.size()) {
            const std::size_t last = std::min(blocks[block].size(), handed + kStepLines);
            subject->add(blocks[block], handed, last);
            handed = last;
            if (handed == blocks[block].size()) {
                ++block;
                handed = 0;
            }
            if (Clock::now() - start >= tavrik::delivery_pace::kSliceBudget) break;
        }
        if (block < blocks.size()) deliver.start(0);
        else done = true;
    });
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    auto last_ping = Clock::now();
    double longest = 0;
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last_ping).count());
        last_ping = now;
    });
    const auto fill_start = Clock::now();
    last_ping = fill_start;
    ping.start(5);
    deliver.start(0);
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    widget.viewport()->repaint();
    figures.take = seconds_since(fill_start);
    ping.stop();
    figures.stall = longest;
    figures.bytes = static_cast<double>(resident_bytes() - before) / static_cast<double>(lines);

    auto start = Clock::now();
    subject->select_all_and_copy();
    QApplication::processEvents();
    figures.copy = seconds_since(start);
    if (QApplication::clipboard()->text().size() < static_cast<qsizetype>(lines * kLineBytes))
        std::fprintf(stderr, "memo_bench: the clipboard did not get the whole text\n");
    QApplication::clipboard()->clear();

    subject->caret_to_end();
    widget.setFocus();
    QApplication::processEvents();
    std::vector<double> keys;
    for (int i = 0; i < 15; ++i) {
        start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&widget, &release);
        widget.viewport()->repaint();
        keys.push_back(seconds_since(start));
    }
    figures.key = median(keys);
    if (subject->text_end(15) != QString(15, QLatin1Char('a')))
        std::fprintf(stderr, "memo_bench: the keystrokes did not reach the end\n");

    start = Clock::now();
    QScrollBar* bar = widget.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    widget.viewport()->repaint();
    figures.scroll = seconds_since(start);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int runs = 3;
    std::vector<std::size_t> sizes;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--lines") sizes.push_back(static_cast<std::size_t>(std::atol(argv[i + 1])));
    }
    if (sizes.empty()) sizes = {300000, 1000000};
    QApplication app(argc, argv);
    for (const std::size_t lines : sizes) {
        const std::vector<tavrik::LineBlock> blocks = make_lines(lines);
        std::vector<Figures> memo, plain;
        for (int run = 0; run < runs; ++run) {
            // Alternating which goes first.
            for (int k = 0; k < 2; ++k) {
                const bool is_memo = (run + k) % 2 == 0;
                (is_memo ? memo : plain).push_back(measure(is_memo, blocks, lines));
            }
        }
        const auto med = [](const std::vector<Figures>& all, double Figures::*field) {
            std::vector<double> values;
            for (const Figures& f : all) values.push_back(f.*field);
            return median(values);
        };
        std::printf("\n%zu lines of %zu bytes, medians of %d alternating runs:\n", lines, kLineBytes, runs);
        std::printf("%-30s %14s %16s %10s\n", "", "memo", "QPlainTextEdit", "ratio");
        struct Row {
            const char* name;
            double Figures::*field;
            double scale;
            const char* unit;
        };
        for (const Row& row :
             {Row{"take the lines", &Figures::take, 1, "s"}, Row{"longest stall", &Figures::stall, 1e3, "ms"},
              Row{"resident bytes per line", &Figures::bytes, 1, "B"}, Row{"select all + copy", &Figures::copy, 1, "s"},
              Row{"a keystroke at the end", &Figures::key, 1e3, "ms"},
              Row{"scrolling to the middle", &Figures::scroll, 1e3, "ms"}}) {
            const double m = med(memo, row.field), p = med(plain, row.field);
            std::printf("%-30s %11.3f %-2s %13.3f %-2s %10.3f\n", row.name, m * row.scale, row.unit, p * row.scale,
                        row.unit, p > 0 ? m / p : 0.0);
        }
        std::fflush(stdout);
    }
    return 0;
}
