#pragma once
// Progress-line protocol of the command-line conversion.
//
// A line is "[" + percentage right-aligned in three places + "%] " + message.
// A call writes a line when its percentage is above the highest written so
// far, or when its message is non-empty and differs from the last one; the
// line shows the percentage as passed. Lines go to `out` (flushed at once)
// and, when a progress file is set, are appended to it one line at a time
// (opened and closed per line; failures to open or write are ignored).

#include <optional>
#include <ostream>
#include <string>

namespace corvane {

std::string progress_line(int pct, const std::string& msg);

// Appends one line to the file; returns false (and does nothing else) when
// the file cannot be opened or written.
bool append_line(const std::string& path, const std::string& line);

class ProgressPrinter {
public:
    ProgressPrinter(std::ostream* out, std::optional<std::string> progress_file)
        : out_(out), file_(std::move(progress_file)) {}

    void operator()(int pct, const std::string& msg);

    // The failure line "ERROR " + message, for the progress file only.
    void failure(const std::string& message) const;

private:
    std::ostream* out_;
    std::optional<std::string> file_;
    int last_pct_ = -1;
    std::string last_msg_;
};

}  // namespace corvane
