/*
 * Formats progress lines, drops those that bring nothing new, and writes the rest to a stream and
 * an optional file.
 */
#include "convert_cli/progress_printer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace corvane {

std::string progress_line(int pct, const std::string& msg) {
    char head[16];
    std::snprintf(head, sizeof head, "[%3d%%] ", pct);
    return head + msg;
}

bool append_line(const std::string& path, const std::string& line) {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    if (!f) return false;
    f << line << '\n';
    // Flushed before the state is read, so that a failure to write the buffered line shows in the
    // result.
    f.flush();
    return static_cast<bool>(f);
}

void ProgressPrinter::operator()(int pct, const std::string& msg) {
    if (!(pct > last_pct_ || (!msg.empty() && msg != last_msg_))) return;
    // The mark never falls: after 40, a 30 with a new message is printed, yet 35 with that same
    // message is not.
    last_pct_ = std::max(last_pct_, pct);
    last_msg_ = msg;
    const std::string line = progress_line(pct, msg);
    if (out_) {
        *out_ << line << '\n';
        out_->flush();
    }
    if (file_) append_line(*file_, line);
}

void ProgressPrinter::failure(const std::string& message) const {
    if (file_) append_line(*file_, "ERROR " + message);
}

}  // namespace corvane
