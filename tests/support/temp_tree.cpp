/*
 * Builds throwaway directory trees on disk and gives tests a few calls for inspecting paths and
 * files. The constructor makes a uniquely named directory and keeps its resolved path in root_;
 * the helpers that create or change entries prefix their relative name with that root. The
 * destructor first makes directories accessible again and then deletes the tree, ignoring errors.
 * The free functions work on paths from anywhere, and the xattr probe builds a short-lived tree of
 * its own.
 */
#include "support/temp_tree.h"

#include "runtime/current_directory.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tavrik::testing {
namespace {

std::string temp_base() {
    // An empty TMPDIR counts as unset; otherwise the pattern would begin at "/" itself.
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

void make_parents(const std::string& path) { fs::create_directories(fs::path(path).parent_path()); }

// Gives every directory below `root` its owner's rwx back, so that removal
// works after a test made one unreadable.
void restore_permissions(const std::string& root) {
    std::error_code ec;
    ::chmod(root.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The iterator enters a directory only on the next increment, so the chmod here comes in
        // time to make it readable. Links are skipped because chmod follows them and could change
        // a directory outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
}

}  // namespace

TempTree::TempTree() {
    std::string pattern = temp_base() + "/tavrik-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The temporary directory may itself be reached through a link; resolving it lets these paths
    // equal what getcwd reports.
    root_ = fs::canonical(buffer.data()).string();
}

TempTree::~TempTree() {
    restore_permissions(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TempTree::path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

std::string TempTree::file(std::string_view relative, std::string_view content) {
    const std::string full = path(relative);
    make_parents(full);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempTree::dir(std::string_view relative) {
    const std::string full = path(relative);
    fs::create_directories(full);
    return full;
}

std::string TempTree::link(std::string_view relative, std::string_view target) {
    const std::string full = path(relative);
    make_parents(full);
    if (::symlink(std::string(target).c_str(), full.c_str()) != 0) throw std::runtime_error("symlink failed");
    return full;
}

void TempTree::chmod(std::string_view relative, unsigned mode) {
    if (::chmod(path(relative).c_str(), static_cast<mode_t>(mode)) != 0) throw std::runtime_error("chmod failed");
}

bool TempTree::set_dos_attrib(std::string_view relative, std::string_view value) {
    return ::setxattr(path(relative).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string current_directory() { return tavrik::current_directory().value_or(std::string()); }

std::string real_path(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

bool user_xattrs_supported() {
    TempTree probe;
    const std::string f = probe.file("probe");
    return ::setxattr(f.c_str(), "user.tavrik_probe", "1", 1, 0) == 0;
}

}  // namespace tavrik::testing
