/*
 * Compares three routes to the same attributes (the word computation, the in-process walk and the
 * tavrik-list program) with a table of entries and the word each should have. The walk and the
 * program are both held to one expected listing, built by filtering that table and sorting it, so
 * the order in which entries are found doesn't matter. The listing-file checks run the program
 * with its output file inside the listed tree and look at the file afterwards.
 */
#include "real/listing_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "runtime/attribute_word.h"
#include "runtime/dir_search.h"
#include "runtime/dos_source.h"
#include "smb/share_source.h"
#include "support/memo_sink.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

constexpr const char* kAccessDenied = "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";

// Uses the same mask building and match test as the engine, so a wrong rule in either would not
// show as a difference here; what is independent is the word in each entry.
std::vector<std::string> expected_lines(const std::string& root, const std::vector<EntryWord>& entries,
                                        const FilterStates& states) {
    const AttrMasks masks = masks_from_states(states);
    std::vector<std::string> lines;
    for (const EntryWord& entry : entries) {
        if (attr_matches(entry.word, masks)) lines.push_back(root + "/" + entry.relative);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Empty text gives no lines. A carriage return would stay in its line and fail the comparison.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    // After the loop `begin` is one past the last line end: "a\nb\n" leaves 4, its size, while
    // "a\nb" leaves 2 of 3 and the unfinished "b" is reported, not returned.
    EXPECT_EQ(begin, text.size()) << "output does not end with a line end";
    std::sort(lines.begin(), lines.end());
    return lines;
}

ProgramResult run_lister(const std::vector<std::string>& args, const std::string& scratch_dir) {
    std::vector<std::string> argv{TAVRIK_LIST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, scratch_dir);
}

}  // namespace

void expect_words(const std::string& root, const std::vector<EntryWord>& entries) {
    DosSourceCache sources;
    for (const EntryWord& entry : entries) {
        const std::string path = root + "/" + entry.relative;
        const std::size_t slash = path.rfind('/');
        struct stat st {};
        // Anything that is not itself a directory, a symbolic link or a failed lstat included, is
        // passed as a regular file.
        const EntryType type = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        const std::string directory = path.substr(0, slash);
        struct stat dir_st {};
        // A parent that can't be read ends the whole check, so the entries after it go untested.
        ASSERT_EQ(::stat(directory.c_str(), &dir_st), 0) << directory;
        const DosSource source = sources.source_of(dir_st.st_dev, directory);
        EXPECT_EQ(attribute_word(path, path.substr(slash + 1), type, faAnyFile, source), entry.word) << entry.relative;
    }
}

void expect_every_mask_setting(const std::string& root, const std::vector<EntryWord>& entries) {
    int failures = 0;
    // Three states for each of six boxes make 3^6 = 729 codes. Five mismatched settings end the
    // loop, which keeps a general failure from flooding the log.
    for (int code = 0; code < 729 && failures < 5; ++code) {
        FilterStates states{};
        int rest = code;
        for (FilterState& state : states) {
            // Base-3 digits, lowest first: code 5 gives states 2, 1, 0, 0, 0, 0.
            state = static_cast<FilterState>(rest % 3);
            rest /= 3;
        }
        WalkOptions options;
        options.masks = masks_from_states(states);
        options.threads = 1;
        options.source = share_source_for(root, nullptr);
        MemoSink sink;
        walk_tree(root, options, sink);
        std::vector<std::string> lines = sink.lines();
        std::sort(lines.begin(), lines.end());
        const std::vector<std::string> expected = expected_lines(root, entries, states);
        EXPECT_EQ(lines, expected) << "boxes " << filter_states_text(states);
        if (lines != expected) ++failures;
    }
}

std::vector<std::string> directory_list_folders(const std::string& root) {
    std::vector<std::string> folders;
    TSearchRec rec;
    for (int rc = FindFirst(root + "/*.*", faDirectory, rec); rc == 0; rc = FindNext(rec)) {
        // The bit is tested again on each result, so a plain file returned by the search is left
        // out.
        if ((rec.Attr & faDirectory) != 0) folders.push_back(rec.Name);
    }
    FindClose(rec);
    std::sort(folders.begin(), folders.end());
    return folders;
}

void expect_lister_lists(const std::string& root, const std::vector<EntryWord>& entries, const FilterStates& states,
                         const std::string& scratch_dir) {
    const ProgramResult run = run_lister({"-a", filter_states_text(states), root}, scratch_dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sorted_lines(run.out), expected_lines(root, entries, states)) << "boxes " << filter_states_text(states);
}

void expect_listing_file_refused(const std::string& root, const std::string& relative, const std::string& scratch_dir) {
    const std::string target = root + "/" + relative;
    // Read before the run, as the comparison at the end needs the bytes from before it.
    const std::string before = read_file(target);
    const ProgramResult run = run_lister({"-o", target, root}, scratch_dir);
    EXPECT_EQ(run.status, 1) << relative;
    EXPECT_EQ(run.err, "tavrik-list: " + target + ": " + kAccessDenied + "\n") << relative;
    EXPECT_EQ(read_file(target), before) << relative << " was changed";
}

void expect_listing_file_replaced(const std::string& root, const std::string& relative,
                                  const std::string& scratch_dir) {
    const std::string target = root + "/" + relative;
    const ProgramResult run = run_lister({"-o", target, root}, scratch_dir);
    EXPECT_EQ(run.status, 0) << relative << ": " << run.err;
    // CR LF is the sign of a written listing, so the file must hold none beforehand.
    EXPECT_NE(read_file(target).find("\r\n"), std::string::npos) << relative << " holds no listing";
}

}  // namespace tavrik::testing
