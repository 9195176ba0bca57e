/*
 * Picks the face count to simplify to from the parsed options, asking for the triangle count only
 * when a percentage needs it.
 */
#pragma once
#include "core/mesh_io/simplify.h"

namespace corvane {

template <class CountFn>
std::optional<long long> simplify_target(const CliOptions& o, CountFn count_triangles) {
    if (o.simplify_faces) return o.simplify_faces;
    if (!o.simplify || *o.simplify == 0) return std::nullopt;
    try {
        return simplify_target_faces(count_triangles(), *o.simplify);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace corvane
