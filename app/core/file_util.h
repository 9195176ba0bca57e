#pragma once
// Small file-system helpers for writing outputs safely.

#include <string>

namespace corvane {

// Creates the parent directories of `path` (existing ones are fine).
// Throws OutputError naming the directory when that fails.
void ensure_parent_dirs(const std::string& path);

// True when both paths exist and name the same file (also through links or
// different spellings). Never throws.
bool same_file(const std::string& a, const std::string& b);

// Refuses, before any work is done, an output path that cannot be written:
// an existing directory, or a folder (the nearest existing one on the way to
// the target) without write permission. Throws OutputError naming the path.
// Does not create anything.
void check_output_path(const std::string& path);

// A temporary file beside `target` for writing an output before moving it
// into place. Where the file system allows, the file has no name until
// commit(): a process killed while writing leaves nothing behind, and path()
// is a /proc/self/fd link to it. Elsewhere it is a hidden sibling whose name
// is unique per process and object (same extension), removed on destruction
// unless committed. Either way the target is replaced in one rename.
class TempSibling {
public:
    explicit TempSibling(const std::string& target);
    ~TempSibling();
    TempSibling(const TempSibling&) = delete;
    TempSibling& operator=(const TempSibling&) = delete;

    const std::string& path() const { return tmp_; }
    // Moves the written file onto the target. Throws OutputError.
    void commit();

private:
    std::string target_, tmp_, named_;
    int fd_ = -1;  // the unnamed file, when there is one
    bool committed_ = false;
};

// Writes `text` to `path` through a TempSibling. Throws OutputError.
void write_file_atomically(const std::string& path, const std::string& text);

}  // namespace corvane
