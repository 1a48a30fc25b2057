// The walk against a scripted source (directory_source.h): what the walk
// asks of a source, in which order, and what it makes of the answers. The
// source checks the seam's contract as it is called: a directory taken
// only while its parent's listing lives, each taken once, a next slice only
// while one is promised, every listing released once, before the source
// goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/directory_source.h"
#include "listing/walk.h"
#include "runtime/attribute_word.h"
#include "support/memo_sink.h"

namespace tavrik {
namespace {

// A directory as the script has it. Entries: "name" a file, "name/" a
// directory, "name!" an entry whose word could not be read (EACCES).
struct ScriptedDirectory {
    std::vector<std::vector<std::string>> slices;
    DirectoryListing::Outcome outcome = DirectoryListing::Outcome::kEntered;
    int error = 0;
    std::uint64_t inode = 0;  // 0: one of its own
    int cut_short = 0;
};
using Script = std::map<std::string, ScriptedDirectory>;  // by path below the root ("" the root)

// What the source saw, kept beyond the source's life.
struct SourceLog {
    std::vector<std::string> calls;     // "take a", "slice a", "drop a", "release a"
    std::vector<std::string> problems;  // breaches of the contract
    WalkRules rules;                    // as the walk handed them over
    std::set<std::string> alive;        // listings taken and not released
    bool destroyed = false;
};

struct ScriptedPending final : PendingDirectory {
    explicit ScriptedPending(std::string at) : path(std::move(at)) {}
    std::string path;
};

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

unsigned depth_of(const std::string& path) {
    return path.empty() ? 0 : 1 + static_cast<unsigned>(std::count(path.begin(), path.end(), '/'));
}

class ScriptedSource final : public DirectorySource {
public:
    ScriptedSource(const Script& script, const WalkRules& rules, SourceLog& log)
        : script_(script), rules_(rules), log_(log) {
        log_.rules = rules;
    }
    ~ScriptedSource() override {
        if (!log_.alive.empty()) log_.problems.push_back("listings alive when the source goes");
        log_.destroyed = true;
    }

    PendingDirectoryPtr root(const std::string&) override { return std::make_shared<ScriptedPending>(""); }

    void take(PendingDirectoryPtr directory, DirectoryListing& out) override {
        const std::string path = static_cast<ScriptedPending&>(*directory).path;
        log_.calls.push_back("take " + path);
        if (!path.empty() && log_.alive.count(parent_of(path)) == 0)
            log_.problems.push_back("took " + path + " without its parent's listing");
        if (!taken_.insert(path).second) log_.problems.push_back("took " + path + " twice");
        const ScriptedDirectory& dir = script_.at(path);
        out.directory = directory;
        out.outcome = dir.outcome;
        out.error = dir.error;
        out.id = {1, dir.inode != 0 ? dir.inode : 1000 + taken_.size()};
        if (dir.outcome != DirectoryListing::Outcome::kEntered) {
            out.records.clear();
            out.more = false;
        } else {
            fill(path, 0, out);
        }
        log_.alive.insert(path);
    }

    void next_slice(DirectoryListing& listing) override {
        const std::string& path = static_cast<ScriptedPending&>(*listing.directory).path;
        log_.calls.push_back("slice " + path);
        if (!listing.more) log_.problems.push_back("a slice of " + path + " after its last");
        fill(path, next_slice_[path] + 1, listing);
    }

    void drop(DirectoryListing& listing) noexcept override {
        log_.calls.push_back("drop " + static_cast<ScriptedPending&>(*listing.directory).path);
    }

    void release(DirectoryListing& listing) noexcept override {
        if (!listing.directory) {
            log_.problems.push_back("released an empty listing");
            return;
        }
        const std::string path = static_cast<ScriptedPending&>(*listing.directory).path;
        log_.calls.push_back("release " + path);
        if (log_.alive.erase(path) == 0) log_.problems.push_back("released " + path + " not taken");
        listing = DirectoryListing{};
    }

private:
    void fill(const std::string& path, std::size_t slice, DirectoryListing& out) {
        const ScriptedDirectory& dir = script_.at(path);
        next_slice_[path] = slice;
        out.records.clear();
        for (std::string name : dir.slices.at(slice)) {
            EntryRecord& record = out.records.emplace_back();
            record.word = faArchive;
            if (name.back() == '!') {
                name.pop_back();
                record.error = EACCES;
            } else if (name.back() == '/') {
                name.pop_back();
                record.word = faDirectory;
                // The walk's depth rule, as the walk handed it over.
                if (rules_.lists_below(depth_of(path)))
                    record.child = std::make_shared<ScriptedPending>(path.empty() ? name : path + "/" + name);
            }
            record.entry.name = name;
        }
        out.more = slice + 1 < dir.slices.size();
        out.cut_short = out.more ? 0 : dir.cut_short;
    }

    const Script& script_;
    const WalkRules rules_;
    SourceLog& log_;
    std::set<std::string> taken_;
    std::map<std::string, std::size_t> next_slice_;
};

WalkOptions scripted_options(const Script& script, SourceLog& log, std::vector<std::string>& failures) {
    WalkOptions options;
    options.masks = {0, 0x3F};  // every box grayed: every entry listed
    options.source = [&script, &log](const std::string&, const WalkRules& rules, const WalkOptions&) {
        return std::make_unique<ScriptedSource>(script, rules, log);
    };
    options.on_read_failure = [&failures](const ReadFailure& failure) {
        static const char* const kinds[] = {"directory", "cut short", "entry"};
        failures.push_back(std::string(kinds[static_cast<int>(failure.kind)]) + " " + failure.path + " " +
                           std::to_string(failure.error));
    };
    return options;
}

struct WalkCase {
    const char* name;
    Script script;
    unsigned max_depth;
    std::vector<std::string> lines;
    std::vector<std::string> failures;
    std::vector<std::string> calls;
};

class ScriptedWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ScriptedWalk, KeepsTheSeamsContract) {
    const WalkCase& c = GetParam();
    SourceLog log;
    std::vector<std::string> failures;
    WalkOptions options = scripted_options(c.script, log, failures);
    options.max_depth = c.max_depth;
    MemoSink sink;
    walk_tree("R", options, sink);
    EXPECT_EQ(sink.lines(), c.lines);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(log.problems, std::vector<std::string>{});
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(log.rules.max_depth, c.max_depth);
}

using O = DirectoryListing::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedWalk,
    ::testing::Values(
        // Slices in order, a child taken between its parent's entries.
        WalkCase{"Slices",
                 {{"", {{{"a/", "f1"}, {"f2"}}}}, {"a", {{{"g"}}}}},
                 0,
                 {"R/a", "R/a/g", "R/f1", "R/f2"},
                 {},
                 {"take ", "take a", "release a", "slice ", "release "}},
        // The same directory met twice: its second listing is dropped and
        // released unwalked, its entry still listed.
        WalkCase{"EnteredOnce",
                 {{"", {{{"a/", "b/"}}}}, {"a", {{{"x"}}, O::kEntered, 0, 7}}, {"b", {{{"y"}}, O::kEntered, 0, 7}}},
                 0,
                 {"R/a", "R/a/x", "R/b"},
                 {},
                 {"take ", "take a", "release a", "take b", "drop b", "release b", "release "}},
        WalkCase{"CutShort",
                 {{"", {{{"f1"}, {"f2"}}, O::kEntered, 0, 0, EIO}}},
                 0,
                 {"R/f1", "R/f2"},
                 {"cut short R 5"},
                 {"take ", "slice ", "release "}},
        // An unreadable directory keeps its own line; an entry without a
        // word loses its own.
        WalkCase{"Unreadable",
                 {{"", {{{"a/", "f!", "g"}}}}, {"a", {{}, O::kUnreadable, EACCES}}},
                 0,
                 {"R/a", "R/g"},
                 {"directory R/a 13", "entry R/f 13"},
                 {"take ", "take a", "release a", "release "}},
        // The depth rule reaches the source: no child below depth 1.
        WalkCase{"DepthHandedOver",
                 {{"", {{{"a/", "f"}}}}, {"a", {{{"x"}}}}},
                 1,
                 {"R/a", "R/f"},
                 {},
                 {"take ", "release "}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A walk that ends early, by the sink's error or the stop flag, releases
// every listing it holds, deepest first, before the source goes.
TEST(ScriptedWalk, EndingEarlyReleasesEveryListing) {
    const Script script{{"", {{{"a/", "z"}}}}, {"a", {{{"b/"}}}}, {"a/b", {{{"f1", "f2", "f3"}}}}};
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stopped" : "sink failed");
        SourceLog log;
        std::vector<std::string> failures;
        std::atomic<bool> stop{false};
        WalkOptions options = scripted_options(script, log, failures);
        options.stop = &stop;
        struct EndingSink final : LineSink {
            std::atomic<bool>* stop = nullptr;
            int lines = 0;
            void put_line(const std::string&) override {
                if (++lines < 3) return;
                if (stop == nullptr) throw std::runtime_error("disk full");
                stop->store(true);
            }
        } sink;
        if (by_stop) sink.stop = &stop;
        if (by_stop) {
            EXPECT_THROW(walk_tree("R", options, sink), WalkStopped);
        } else {
            EXPECT_THROW(walk_tree("R", options, sink), std::runtime_error);
        }
        EXPECT_EQ(log.calls,
                  (std::vector<std::string>{"take ", "take a", "take a/b", "release a/b", "release a", "release "}));
        EXPECT_EQ(log.problems, std::vector<std::string>{});
        EXPECT_TRUE(log.destroyed);
        EXPECT_EQ(log.rules.stop, &stop);
    }
}

}  // namespace
}  // namespace tavrik
