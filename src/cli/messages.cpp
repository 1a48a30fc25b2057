#include "cli/messages.h"

#include "listing/error_text.h"
#include "listing/quoted_controls.h"
#include "listing/read_failures.h"
#include "runtime/error_codes.h"

namespace tavrik::cli {

// Every text on standard error goes through quoted_controls(): a name (a
// server's too) must not steer the terminal the message lands on, now or
// when a log of it is read later.
std::string error_line(std::string_view message) {
    return "tavrik-list: " + quoted_controls(error_box_text(message)) + "\n";
}

std::string read_failure_line(std::string_view path, int err) {
    return "tavrik-list: " + quoted_controls(read_failure_text(path, err)) + "\n";
}

std::string file_error_line(std::string_view file, std::string_view message) {
    std::string line = "tavrik-list: ";
    line.append(quoted_controls(file));
    line.append(": ");
    line.append(quoted_controls(error_box_text(message)));
    line.push_back('\n');
    return line;
}

std::string empty_path_line() {
    // Quoted, as nothing would show an empty name.
    return "tavrik-list: '': " + error_box_text(in_out_error_message(error_code::kPathNotFound)) + "\n";
}

std::string usage_error_lines(std::string_view error) {
    std::string lines = "tavrik-list: ";
    lines.append(quoted_controls(error));
    lines.append("\nTry 'tavrik-list --help'.\n");
    return lines;
}

}  // namespace tavrik::cli
