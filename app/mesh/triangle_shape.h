#pragma once
// The one test of a degenerate triangle, shared by the clean-up, hole filling,
// polygon triangulation and decimation.

#include "mesh/mesh.h"

#include <algorithm>

namespace corvane {

// A triangle whose height is below this fraction of its longest edge is a
// flat sliver, not a triangle (twice its area against its squared longest
// edge, so the test does not depend on the model's unit).
constexpr double DEGENERATE_HEIGHT_RATIO = 1e-10;

// True when the triangle a, b, c has no usable area: coincident corners, or a
// height below DEGENERATE_HEIGHT_RATIO of its longest edge.
inline bool is_degenerate_triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double l2 = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
    return !(l2 > 0.0 && (b - a).cross(c - a).norm() > DEGENERATE_HEIGHT_RATIO * l2);
}

}  // namespace corvane
