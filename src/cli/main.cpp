// tavrik-list: the command-line lister.
//
// Map of the code:
//   src/runtime/  stand-ins for the system services: directory_stream,
//                 attribute_word, dos_source, dos_attrib and xattr_value
//                 (entries and their attribute words, DOS attributes
//                 included), dir_search (FindFirst/FindNext/FindClose), format
//                 (the string formatter), text_file (the listing file),
//                 io_result and error_codes (pending I/O code, the named
//                 codes, messages), write_all (the one write loop),
//                 current_directory, volumes (the mount table), exceptions,
//                 thread_directory and real_path (short lookups, real
//                 paths), file_system_kind (which may be remote)
//   src/listing/  the engine: attr_filter (masks, match test), walk (the
//                 tree walk and its rules), walk_plan, read_ahead with
//                 read_job and work_queue (the workers), line_sink (memo and
//                 file sinks), listing_commands (preview/save logic),
//                 path_rules (strip_sep), error_text (the error box's text)
//   src/cli/      this program: cli_options, lister, stream_sink, progress_line
//   src/ui/       the window, tavrik
#include <csignal>
#include <string>
#include <vector>

#include "cli/lister.h"

int main(int argc, char** argv) {
    // A closed pipe must come back as EPIPE, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrik::cli::run_lister(args, 1, 2);
}
