#include "cli/lister.h"

#include <cerrno>
#include <new>
#include <optional>

#include "cli/cli_options.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/stream_sink.h"
#include "listing/listing_commands.h"
#include "listing/path_rules.h"
#include "runtime/current_directory.h"
#include "runtime/exceptions.h"
#include "runtime/write_all.h"

#ifndef TAVRIK_VERSION
#define TAVRIK_VERSION "unknown"
#endif

namespace tavrik::cli {
namespace {

// A message on standard error: where that fails there is nobody left to tell.
void write_message(int fd, const std::string& text) { static_cast<void>(write_all(fd, text)); }

// The search path: PATH, or the current directory, normalised as the
// window normalises its search path. A current directory that cannot be
// named is an error of its own, not an empty listing.
std::string search_path(const CliOptions& options) {
    if (options.path) return strip_sep(*options.path);
    const std::optional<std::string> cwd = current_directory();
    if (!cwd) throw_directory_error(errno);
    return strip_sep(*cwd);
}

int list(const CliOptions& options, int out_fd, int err_fd) {
    WalkCounters counters;
    WalkOptions walk;
    walk.masks = masks_from_states(options.states);
    walk.format = options.format;
    walk.counters = &counters;
    std::string last_line;
    const std::string root = search_path(options);
    // A directory that cannot be listed is named on standard error and the
    // walk goes on; the status tells of it at the end.
    bool any_unreadable = false;

    if (options.output_file) {
        ProgressLine progress(err_fd, counters);
        walk.on_unreadable = [&](const std::string& directory, int err) {
            any_unreadable = true;
            progress.print(unreadable_directory_line(directory, err));
        };
        try {
            save_listing(*options.output_file, root, walk, last_line);
        } catch (const EInOutError& error) {
            // Only the listing file fails this way here: it is named.
            progress.stop();
            write_message(err_fd, file_error_line(*options.output_file, error.message()));
            return kExitError;
        } catch (...) {
            progress.stop();  // the message must not land inside the progress line
            throw;
        }
        return any_unreadable ? kExitError : kExitOk;
    }

    walk.on_unreadable = [&](const std::string& directory, int err) {
        any_unreadable = true;
        write_message(err_fd, unreadable_directory_line(directory, err));
    };
    StreamSink sink(out_fd, options.nul_terminated ? '\0' : '\n');
    try {
        walk_tree(root, walk, sink, last_line);
    } catch (...) {
        // The lines made before the error stay, whatever the error (out of
        // memory too); a reader gone meanwhile changes nothing about it.
        try {
            sink.flush();
        } catch (const OutputClosed&) {
        }
        throw;
    }
    sink.flush();
    return any_unreadable ? kExitError : kExitOk;
}

}  // namespace

int run_lister(const std::vector<std::string>& args, int out_fd, int err_fd) {
    std::string usage_error;
    const std::optional<CliOptions> options = parse_cli_options(args, usage_error);
    if (!options) {
        write_message(err_fd, usage_error_lines(usage_error));
        return kExitUsage;
    }
    try {
        switch (options->action) {
            case CliOptions::Action::Help: write_output(out_fd, usage_text()); return kExitOk;
            case CliOptions::Action::Version: write_output(out_fd, "tavrik-list " TAVRIK_VERSION "\n"); return kExitOk;
            case CliOptions::Action::PrintMasks: {
                const AttrMasks masks = masks_from_states(options->states);
                write_output(out_fd, or_label(masks) + "\n" + ex_label(masks) + "\n");
                return kExitOk;
            }
            case CliOptions::Action::List: return list(*options, out_fd, err_fd);
        }
    } catch (const OutputClosed&) {
        return kExitOk;  // the reader has what it wanted
    } catch (const Exception& error) {
        write_message(err_fd, error_line(error.message()));
        return kExitError;
    } catch (const std::bad_alloc&) {
        write_message(err_fd, error_line("out of memory"));
        return kExitError;
    } catch (const std::exception& error) {  // threads refused, and the like
        write_message(err_fd, error_line(error.what()));
        return kExitError;
    }
    return kExitOk;
}

}  // namespace tavrik::cli
