/*
 * Reads the command line and puts the chosen folder to use. start_request looks through the raw
 * arguments for a request that needs no window, and parse_start_arguments picks out the one
 * folder. is_smb_path then decides where that folder goes: enter_start_folder changes to a local
 * one, and start_search_path hands on a share's.
 */
#include "ui/start_folder.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "listing/error_text.h"
#include "listing/quoted_controls.h"
#include "runtime/error_codes.h"
#include "smb/smb_url.h"

namespace tavrik::ui {

bool parse_start_arguments(const std::vector<std::string>& args, std::optional<std::string>& folder,
                           std::string& error) {
    folder.reset();
    bool only_folders = false;
    for (const std::string& arg : args) {
        // The first "--" is dropped and turns off the option test, so "--" "-x" gives the folder
        // "-x". A second "--" is itself taken as a folder.
        if (!only_folders && arg == "--") {
            only_folders = true;
        } else if (!only_folders && arg.size() > 1 && arg[0] == '-') {
            error = "tavrik: unknown option " + arg + "\n";
            return false;
        } else if (folder) {
            error = "tavrik: more than one DIR given\n";
            return false;
        } else {
            folder = arg;
        }
    }
    return true;
}

StartRequest start_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return StartRequest::kHelp;
        if (arg == "--version") return StartRequest::kVersion;
    }
    return StartRequest::kWindow;
}

std::optional<std::string> enter_start_folder(const std::string& folder) {
    if (is_smb_path(folder)) return std::nullopt;
    if (::chdir(folder.c_str()) == 0) return std::nullopt;
    // Saved at once, since the calls that build the message may change errno.
    const int err = errno;
    return "tavrik: " + quoted_controls(folder) + ": " +
           error_box_text(in_out_error_message(chdir_error_code_from_errno(err))) + "\n";
}

std::optional<std::string> start_search_path(const std::optional<std::string>& folder) {
    if (folder && is_smb_path(*folder)) return folder;
    return std::nullopt;
}

}  // namespace tavrik::ui
