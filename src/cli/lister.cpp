#include "cli/lister.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <optional>

#include "cli/auth_file.h"
#include "cli/cli_options.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/share_login.h"
#include "cli/stop_signals.h"
#include "cli/stream_sink.h"
#include "listing/entry_line.h"
#include "listing/field_lines.h"
#include "listing/line_sink.h"
#include "listing/listing_commands.h"
#include "listing/path_rules.h"
#include "listing/quoted_controls.h"
#include "runtime/current_directory.h"
#include "runtime/error_codes.h"
#include "runtime/exceptions.h"
#include "runtime/io_result.h"
#include "runtime/platform_text.h"
#include "runtime/secret_guard.h"
#include "runtime/text_file.h"
#include "runtime/write_all.h"
#include "smb/share_source.h"
#include "smb/smb_url.h"

#ifndef TAVRIK_VERSION
#define TAVRIK_VERSION "unknown"
#endif

namespace tavrik::cli {
namespace {

// A message on standard error: where that fails there is nobody left to tell.
void write_message(int fd, const std::string& text) { static_cast<void>(write_all(fd, text)); }

// The search paths: each PATH, or the current directory, normalised as the
// window normalises its search path. A current directory that cannot be
// named is an error of its own, not an empty listing.
std::vector<std::string> search_paths(const CliOptions& options) {
    std::vector<std::string> roots;
    for (const std::string& path : options.paths) roots.push_back(strip_sep(path));
    if (!roots.empty()) return roots;
    const std::optional<std::string> cwd = current_directory();
    if (!cwd) throw_directory_error(errno);
    roots.push_back(strip_sep(*cwd));
    return roots;
}

// The -A file's login, read once for every share, or nothing without -A.
// A file others may read is worth a warning (the password is in the clear
// there); one that is refused ends the command before anything is walked.
std::optional<SmbLogin> auth_file_login(const CliOptions& options, int err_fd) {
    if (!options.smb_auth_file || options.smb_no_pass) return std::nullopt;
    keep_secrets_from_dumps();  // before the file's password is in memory
    AuthFileRead read = read_auth_file(*options.smb_auth_file);
    if (!read.login) throw Exception(*options.smb_auth_file + ": " + read.failure);
    if (read.readable_by_others)
        write_message(err_fd, "tavrik-list: warning: " + quoted_controls(*options.smb_auth_file) +
                                  ": other users can read this file and its password (chmod 600 keeps it yours)\n");
    return std::move(read.login);
}

// The login for each root that is a share's (none for the others), from
// the options: any password is asked before the first walk starts, while
// nothing else (the progress line) writes to the terminal.
std::vector<std::optional<SmbAccess>> share_accesses(const CliOptions& options, const std::vector<std::string>& roots,
                                                     int err_fd) {
    std::vector<std::optional<SmbAccess>> accesses;
    std::optional<SmbLogin> file_login;
    bool file_read = false;
    for (const std::string& root : roots) {
        const std::optional<SmbUrl> url = parse_smb_url(root);
        if (!url) {
            accesses.emplace_back();  // not a share's path, or one the walk names as such
            continue;
        }
        if (!file_read) {
            file_login = auth_file_login(options, err_fd);
            file_read = true;
        }
        accesses.push_back(share_access(options, *url, file_login));
    }
    return accesses;
}

// The login of root i, or none where it is not a share's.
using ShareOf = std::function<const SmbAccess*(std::size_t)>;

// After a stop signal: the progress line cleared, then the exit with
// 128 + its number.
void end_if_signalled(ProgressLine* progress) {
    const int signal_number = caught_signal();
    if (signal_number == 0) return;
    if (progress != nullptr) progress->stop();
    end_by_signal(signal_number);
}

// What --fields, --csv and --json make of each entry; none without them,
// so that the lines are the format's own.
std::unique_ptr<FieldLines> field_lines(const CliOptions& options) {
    if (options.fields.empty() && options.output == CliOptions::Output::Format) return nullptr;
    const FieldLines::Style style = options.output == CliOptions::Output::Csv    ? FieldLines::Style::kCsv
                                    : options.output == CliOptions::Output::Json ? FieldLines::Style::kJson
                                                                                 : FieldLines::Style::kFormat;
    // A listing file ends its lines in CR LF itself.
    return std::make_unique<FieldLines>(style, options.format, options.fields, options.utc,
                                        options.output_file.has_value());
}

// A share's source reads no status per entry: the fields that need one
// are refused there before anything is walked, rather than given as zeros.
void refuse_share_fields(const CliOptions& options, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (!is_smb_path(root)) continue;
        for (const Field field : options.fields) {
            const FieldCost cost = field_info(field).cost;
            if (cost == FieldCost::kNone || cost == FieldCost::kWord) continue;
            throw Exception(root + ": the field '" + std::string(field_info(field).name) +
                            "' is not available for smb:// paths (depth, attr, attrs, path, rel and ext are)");
        }
    }
}

// --summary's line: entries listed, directories walked, bytes (where the
// sizes are known), unreadable directories, and the seconds taken.
std::string summary_line(const WalkCounters& counters, const FieldLines* lines,
                         std::chrono::steady_clock::duration took) {
    std::string text = platform_text("%s entries listed", std::to_string(counters.lines.load()));
    text += ", " + platform_text("%s folders walked", std::to_string(counters.directories.load()));
    if (lines != nullptr && lines->sums_sizes())
        text += ", " + platform_text("%s bytes", std::to_string(lines->size_sum()));
    text += ", " + platform_text("%s folders unreadable", std::to_string(counters.unreadable.load()));
    const auto centiseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 10;
    const std::string seconds = std::to_string(centiseconds / 100) + "." + (centiseconds % 100 < 10 ? "0" : "") +
                                std::to_string(centiseconds % 100);
    text += ", " + platform_text("%s s", seconds);
    return "tavrik-list: " + text + "\n";
}

// "-o FILE", or "-o -" for standard output: the listing file's bytes. A
// stop signal ends the walk at its next entry; the file is then closed after
// the lines made, and the program exits with 128 + the signal's number.
int list_to_file(const std::string& output, const std::vector<std::string>& roots, const ShareOf& share_of,
                 WalkOptions& walk, WalkCounters& counters, const std::string& header, int out_fd, int err_fd) {
    bool any_failure = false;
    ProgressLine progress(err_fd, counters);
    walk.on_read_failure = [&](const ReadFailure& failure) {
        any_failure = true;
        progress.print(read_failure_line(failure.path, failure.error));
    };
    // A file named "-" is written as "./-".
    const bool to_standard_output = output == "-";
    try {
        TextFile file;
        if (to_standard_output) {
            file.attach(out_fd);
            io_check();
            file.write_beside(&stop_requested(), output_stop());
        } else {
            open_listing_file(file, output, {&stop_requested(), output_stop()});
        }
        try {
            if (!header.empty()) FileSink(file).put_line(header);
            for (std::size_t i = 0; i < roots.size(); ++i) {
                walk.source = share_source_for(roots[i], share_of(i));
                walk_to_file(roots[i], walk, file);
            }
        } catch (const WalkStopped&) {
            // By a signal, or by a failed block that the close reports.
        }
        if (caught_signal() != 0) {
            file.close();
            static_cast<void>(take_io_result());  // nobody is told after a signal
            end_if_signalled(&progress);
        }
        close_listing_file(file);
    } catch (const EInOutError& error) {
        // Only the listing file fails this way here: it is named.
        progress.stop();
        end_if_signalled(nullptr);
        if (to_standard_output && error.error_code() == error_code::kBrokenPipe) return kExitOk;
        write_message(err_fd,
                      to_standard_output ? error_line(error.message()) : file_error_line(output, error.message()));
        return kExitError;
    } catch (...) {
        progress.stop();  // the message must not land inside the progress line
        end_if_signalled(nullptr);
        throw;
    }
    end_if_signalled(&progress);
    return any_failure ? kExitError : kExitOk;
}

int list_roots(const CliOptions& options, WalkOptions& walk, WalkCounters& counters, const std::string& header,
               int out_fd, int err_fd);

int list(const CliOptions& options, int out_fd, int err_fd) {
    // An empty PATH is mostly an unset variable in a script: it would list
    // the whole disk ("/" is the empty path once cut), so it is refused
    // before anything is walked or written.
    for (const std::string& path : options.paths) {
        if (path.empty()) {
            write_message(err_fd, empty_path_line());
            return kExitError;
        }
    }
    WalkCounters counters;
    WalkOptions walk;
    walk.masks = masks_from_states(options.states);
    walk.format = options.format;
    walk.counters = &counters;
    walk.follow_links = options.follow_links;
    walk.one_file_system = options.one_file_system;
    walk.max_depth = options.max_depth;
    walk.threads = options.threads;
    walk.stop = &stop_requested();
    walk.dot_names = options.dot_names;
    const std::unique_ptr<FieldLines> lines = field_lines(options);
    walk.line_maker = lines.get();
    const EntrySelection selection(options.names, options.inames, options.excludes);
    if (!selection.empty()) walk.selection = &selection;
    walk.sort_by_name = options.sort_by_name;
    const auto started = std::chrono::steady_clock::now();
    const int status = list_roots(options, walk, counters, lines ? lines->header() : std::string(), out_fd, err_fd);
    if (options.summary)
        write_message(err_fd, summary_line(counters, lines.get(), std::chrono::steady_clock::now() - started));
    return status;
}

int list_roots(const CliOptions& options, WalkOptions& walk, WalkCounters& counters, const std::string& header,
               int out_fd, int err_fd) {
    const std::vector<std::string> roots = search_paths(options);
    refuse_share_fields(options, roots);
    const std::vector<std::optional<SmbAccess>> accesses = share_accesses(options, roots, err_fd);
    // A stop signal at the password prompt ends the command there.
    end_if_signalled(nullptr);
    const ShareOf share_of = [&](std::size_t i) { return accesses[i] ? &*accesses[i] : nullptr; };
    if (options.output_file)
        return list_to_file(*options.output_file, roots, share_of, walk, counters, header, out_fd, err_fd);

    // A folder or entry that cannot be read is named on standard error and
    // the walk goes on; the status tells of it at the end.
    bool any_failure = false;
    walk.on_read_failure = [&](const ReadFailure& failure) {
        any_failure = true;
        write_message(err_fd, read_failure_line(failure.path, failure.error));
    };
    StreamSink sink(out_fd, options.nul_terminated ? '\0' : '\n', output_stop());
    try {
        if (!header.empty()) sink.put_line(header);
        for (std::size_t i = 0; i < roots.size(); ++i) {
            walk.source = share_source_for(roots[i], share_of(i));
            walk_tree(roots[i], walk, sink);
        }
    } catch (const WalkStopped&) {
        // A stop signal: the lines made go out below, whole.
    } catch (...) {
        // The lines made before the error stay, whatever the error (out of
        // memory too); a reader gone meanwhile changes nothing about it.
        try {
            sink.flush();
        } catch (const OutputClosed&) {
        } catch (const EInOutError&) {
            end_if_signalled(nullptr);
            throw;
        }
        end_if_signalled(nullptr);
        throw;
    }
    try {
        sink.flush();
    } catch (...) {
        end_if_signalled(nullptr);
        throw;
    }
    end_if_signalled(nullptr);
    return any_failure ? kExitError : kExitOk;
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
