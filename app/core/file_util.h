#pragma once
// Small file-system helpers for writing outputs safely.

#include <string>

namespace corvane {

// Creates the parent directories of `path` (existing ones are fine).
// Throws OutputError naming the directory when that fails.
void ensure_parent_dirs(const std::string& path);

// A temporary file name in the directory of `target` (same extension), for
// writing an output before moving it into place. The file is removed on
// destruction unless commit() renamed it onto the target.
class TempSibling {
public:
    explicit TempSibling(const std::string& target);
    ~TempSibling();
    TempSibling(const TempSibling&) = delete;
    TempSibling& operator=(const TempSibling&) = delete;

    const std::string& path() const { return tmp_; }
    // Renames the temporary file onto the target. Throws OutputError.
    void commit();

private:
    std::string target_, tmp_;
    bool committed_ = false;
};

// Writes `text` to `path` through a TempSibling. Throws OutputError.
void write_file_atomically(const std::string& path, const std::string& text);

}  // namespace corvane
