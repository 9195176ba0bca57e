#pragma once
// Clocks and memory figures shared by the benchmark programs.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

namespace corvane::bench {

// Wall-clock seconds on a steady clock.
inline double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User + system CPU seconds of this process: less sensitive than the wall
// clock to other work on the machine.
inline double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Peak resident set size of this process in KiB, or -1 when unknown.
inline long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Resident set size of this process now, in KiB, or -1 when unknown.
inline long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Lowers the peak resident set size to the present one, so that the peak
// after a stage, less the resident size before it, is what the stage added
// at its highest. Freed heap memory is handed back to the system first, or
// the stage would reuse it unseen. Whether the system allowed the reset.
inline bool reset_peak_rss() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace corvane::bench
