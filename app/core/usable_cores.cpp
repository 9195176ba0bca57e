/*
 * Asks for the affinity mask on Linux, then falls back to the standard library's count.
 */
#include "core/usable_cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace corvane {

unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 for unknown.
    return hw == 0 ? 1 : hw;
}

}  // namespace corvane
