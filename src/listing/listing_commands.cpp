#include "listing/listing_commands.h"

#include "listing/line_sink.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace tavrik {

std::string strip_sep(std::string_view path) {
    // "/" is never part of a multi-byte UTF-8 character, so testing the last
    // byte is testing the last character.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

void walk_to_file(const std::string& root, const WalkOptions& options, TextFile& file) {
    FileSink sink(file);
    walk_tree(root, options, sink);
}

void open_listing_file(TextFile& file, const std::string& file_path, const FileWriterLinks& links) {
    file.assign(file_path);
    file.rewrite();
    io_check();
    // Comes after the check, so a file that failed to open never gets this far.
    file.write_beside(links.stop_walk, links.stop);
}

void close_listing_file(TextFile& file) {
    file.close();
    io_check();
}

void save_listing(const std::string& file_path, const std::string& root, const WalkOptions& options) {
    TextFile file;
    open_listing_file(file, file_path);
    walk_to_file(root, options, file);
    close_listing_file(file);
}

}  // namespace tavrik
