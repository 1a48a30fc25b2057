// StreamSink's lines made in place in its buffer come out byte for byte as
// the same lines formatted first and handed to put_line: across the
// buffer's boundary, for a line wider than the buffer, and a format that
// does not fit fails before anything of its line is written.
#include "cli/stream_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/format.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Line {
    std::string directory, name;
};

// The lines through `sink`, in place or by put_line, then flushed.
void put_all(cli::StreamSink& sink, const LineFormat& format, const std::vector<Line>& lines, bool in_place) {
    std::string scratch;
    for (const Line& line : lines) {
        if (in_place) {
            sink.put_formatted(format, line.directory, line.name, scratch);
        } else {
            format.format_into(scratch, line.directory, line.name);
            sink.put_line(scratch);
        }
    }
    sink.flush();
}

std::string written(const TempTree& dir, const char* file, const LineFormat& format, const std::vector<Line>& lines,
                    bool in_place) {
    const std::string path = dir.path(file);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    {
        cli::StreamSink sink(fd, '\n');
        put_all(sink, format, lines, in_place);
    }
    ::close(fd);
    return read_all(path);
}

TEST(StreamSink, LinesMadeInPlaceAreTheLinesPutWhole) {
    // Enough lines of uneven sizes to cross the 64 KiB buffer many times,
    // with one line wider than the buffer among them.
    std::vector<Line> lines;
    for (int i = 0; i < 20000; ++i) lines.push_back({"/root/dir" + std::to_string(i % 97), "name" + std::to_string(i)});
    lines.insert(lines.begin() + 7000, Line{std::string(200 * 1024, 'd'), "wide"});
    const struct { const char* format; } cases[] = {{"%s/%s"}, {"%1:s"}, {"[%-30s|%8.3s]"}, {"%s\\%s%%"}};
    TempTree dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const LineFormat format(c.format);
        const std::string expected = written(dir, "whole", format, lines, false);
        EXPECT_GT(expected.size(), 2u * 64 * 1024);
        EXPECT_TRUE(written(dir, "in_place", format, lines, true) == expected);
    }
}

TEST(StreamSink, FormatThatDoesNotFitWritesNothingOfItsLine) {
    TempTree dir;
    const std::string path = dir.path("out");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        cli::StreamSink sink(fd, '\n');
        sink.put_line("header");
        std::string scratch;
        EXPECT_THROW(sink.put_formatted(LineFormat("%s/%d"), "dir", "name", scratch), EConvertError);
        sink.flush();
    }
    ::close(fd);
    EXPECT_EQ(read_all(path), "header\n");
}

}  // namespace
}  // namespace tavrik::testing
