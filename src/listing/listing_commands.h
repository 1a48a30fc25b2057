// The listing commands' logic that the window and the lister share.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "listing/walk.h"
#include "runtime/output_stop.h"

namespace tavrik {

class TextFile;

// How the listing file's writer thread meets the walk: the flag it raises
// when a block fails, which the walk reads at each entry (its stop flag), and
// the stop that ends a wait on a reader (none: such writes wait as long as it
// takes).
struct FileWriterLinks {
    std::atomic<bool>* stop_walk = nullptr;
    OutputStop stop;
};

// The search path normalised before a listing: one trailing "/" (at most
// one byte) cut; an empty path stays empty.
std::string strip_sep(std::string_view path);

// The walk from `root` into the open listing file (through a file sink).
void walk_to_file(const std::string& root, const WalkOptions& options, TextFile& file);

// Binds `file` to `file_path` and opens it for output (created, or emptied
// without a question), then the I/O check: throws EInOutError on failure.
// Its blocks are then written by a thread beside the walk.
void open_listing_file(TextFile& file, const std::string& file_path, const FileWriterLinks& links = {});

// Closes the listing file (its last bytes handed over), then the I/O check.
void close_listing_file(TextFile& file);

// "save" after the dialog: binds and opens the listing file at `file_path`
// (created or emptied), walks `root` into it and closes it, with the I/O
// check after the open, after each line and after the close. Throws
// EInOutError or EConvertError; what was handed to the system stays.
void save_listing(const std::string& file_path, const std::string& root, const WalkOptions& options);

}  // namespace tavrik
