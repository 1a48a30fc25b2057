// A fresh temporary directory for one test, with helpers to build a small
// tree in it; removed (permissions restored first) when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The absolute path of the directory (no trailing "/").
    const std::string& root() const noexcept { return root_; }
    // root() + "/" + relative
    std::string path(std::string_view relative) const;

    // Creates the file (and its missing parent folders) with `content`.
    std::string file(std::string_view relative, std::string_view content = "");
    // Creates the directory and its missing parents.
    std::string dir(std::string_view relative);
    // Creates a symbolic link at `relative` pointing to `target` (as given).
    std::string link(std::string_view relative, std::string_view target);
    // Sets the mode of an existing entry.
    void chmod(std::string_view relative, unsigned mode);
    // Sets user.DOSATTRIB; false when the file system has no user xattrs.
    bool set_dos_attrib(std::string_view relative, std::string_view value);

private:
    std::string root_;
};

// Reads a whole file; throws std::runtime_error when it cannot.
std::string read_file(const std::string& path);

// The process's current directory ("" when it cannot be read).
std::string current_directory();

// `path` with every link resolved, or `path` itself when it cannot be.
std::string real_path(const std::string& path);

// True when the temporary file system takes user.* extended attributes.
bool user_xattrs_supported();

}  // namespace tavrik::testing
