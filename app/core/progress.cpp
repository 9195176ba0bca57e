/*
 * Wraps progress callbacks in lambdas that own copies of them, so wrappers can be nested.
 */
#include "core/progress.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

ProgressCb progress_share(const ProgressCb& parent, double lo, double hi) {
    if (!parent) return {};
    return [parent, lo, hi](int p, const std::string& message) {
        const double f = std::clamp(p, 0, 100) / 100.0;
        // The 1e-9 offsets rounding error before the floor: on 0..100, p = 29 gives
        // 28.999999999999996, which would report 28.
        parent(static_cast<int>(std::floor(lo + (hi - lo) * f + 1e-9)), message);
    };
}

ProgressCb with_default_message(const ProgressCb& cb, const std::string& message) {
    if (!cb) return {};
    return [cb, message](int p, const std::string& m) { cb(p, m.empty() ? message : m); };
}

ProgressCb monotonic_progress(const ProgressCb& sink) {
    if (!sink) return {};
    // Shared because copying a std::function copies its lambda: all copies must raise one maximum.
    auto highest = std::make_shared<int>(0);
    return [sink, highest](int p, const std::string& message) {
        *highest = std::max(*highest, std::clamp(p, 0, 100));
        sink(*highest, message);
    };
}

}  // namespace corvane
