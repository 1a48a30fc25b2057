/*
 * Builds a known set of files on a Samba share through smbclient, and turns smbclient's recursive
 * listing back into relative paths and attribute words. The fill runs first and leaves the share
 * in the state the table describes; the parser then reads the text of a later "ls" into entries of
 * the same type. Both sides use forward slashes and the same name order, so a caller can compare
 * them index by index.
 */
#include "real/samba_client_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "runtime/attribute_word.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

// What a Windows client sees in the word, from the letters smbclient shows.
std::uint32_t word_of_letters(const std::string& letters) {
    std::uint32_t word = 0;
    for (const char c : letters) {
        switch (c) {
            case 'R': word |= faReadOnly; break;
            case 'H': word |= faHidden; break;
            case 'S': word |= faSysFile; break;
            case 'D': word |= faDirectory; break;
            case 'A': word |= faArchive; break;
            default: break;  // N (normal) and the higher attributes
        }
    }
    return word;
}

bool all_attribute_letters(const std::string& token) {
    // A size such as "10" fails here, which is how the parser tells it from letters.
    return !token.empty() && token.find_first_not_of("RHSDANVT") == std::string::npos;
}

}  // namespace

// Kept sorted by relative path, the order parse_client_listing() returns; an entry out of place
// would break index-by-index comparison.
const std::vector<EntryWord> kClientView = {
    {"bare.txt", 0},
    {"docs", faDirectory},
    {"docs/readme.txt", faArchive},
    {"hid.txt", faArchive | faHidden},
    {"hsdir", faDirectory | faHidden | faSysFile},
    {"hsdir/inner.txt", faArchive},
    {"plain.txt", faArchive},
    {"rh.txt", faArchive | faReadOnly | faHidden},
    {"ro.txt", faArchive | faReadOnly},
    {"sys.txt", faArchive | faSysFile},
};

void fill_like_windows(const SambaServer& server, const std::string& scratch_dir) {
    // The stream below creates no directory, so scratch_dir/client must exist already.
    const std::string local = scratch_dir + "/client/content.txt";
    {
        // The inner scope closes the stream, so the bytes are on disk before smbclient reads them.
        std::ofstream out(local);
        out << "old bytes\n";
    }
    std::string commands = "mkdir docs; mkdir hsdir";
    for (const char* name :
         {"plain.txt", "sys.txt", "hid.txt", "ro.txt", "rh.txt", "bare.txt", "docs\\readme.txt", "hsdir\\inner.txt"})
        commands += std::string("; put ") + local + " " + name;
    commands +=
        "; setmode sys.txt +s; setmode hid.txt +h; setmode ro.txt +r; setmode rh.txt +rh"
        "; setmode hsdir +hs; setmode bare.txt -a";
    const ProgramResult run = server.client(commands);
    EXPECT_EQ(run.status, 0) << commands << "\n" << run.out << run.err;
}

std::vector<EntryWord> parse_client_listing(const std::string& text) {
    std::vector<EntryWord> entries;
    std::istringstream lines(text);
    // Stays empty until the first header, so top-level entries keep their bare names.
    std::string directory;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("\\")) {
            directory = line.substr(1);
            if (directory.ends_with("\\*")) directory.resize(directory.size() - 2);
            std::replace(directory.begin(), directory.end(), '\\', '/');
            continue;
        }
        if (!line.starts_with("  ")) continue;
        std::istringstream tokens(line);
        std::string name;
        std::string letters;
        tokens >> name >> letters;
        if (name == "." || name == ".." || name.empty()) continue;
        // With a word of 0 the second token is the size: "bare.txt 10 ..." yields "10", which is
        // cleared and gives 0.
        if (!all_attribute_letters(letters)) letters.clear();
        entries.push_back({directory.empty() ? name : directory + "/" + name, word_of_letters(letters)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const EntryWord& a, const EntryWord& b) { return a.relative < b.relative; });
    return entries;
}

}  // namespace tavrik::testing
