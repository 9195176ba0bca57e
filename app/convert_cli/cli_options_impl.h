#pragma once
#include <algorithm>

namespace corvane {

template <class CountFn>
std::optional<long long> simplify_target(const CliOptions& o, CountFn count_triangles) {
    if (o.simplify_faces) return o.simplify_faces;
    if (!o.simplify || *o.simplify == 0) return std::nullopt;
    try {
        const double n = static_cast<double>(count_triangles());
        const double t = n * static_cast<double>(100 - *o.simplify) / 100.0;
        return std::max<long long>(4, static_cast<long long>(t));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace corvane
