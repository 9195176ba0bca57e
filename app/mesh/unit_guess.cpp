#include "mesh/unit_guess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

bool on_grid(double v) {
    const double steps = std::nearbyint(v / INCH_HINT_GRID);
    // CAD programs write coordinates they computed in double precision
    // (0.077999 for 0.078) as floats: a hundredth of a step is allowed.
    const double tolerance = std::max(0.01 * INCH_HINT_GRID, 1e-6 * std::abs(v));
    return std::abs(v - steps * INCH_HINT_GRID) <= tolerance;
}

}  // namespace

bool suggests_inches(const Mesh& mesh) {
    if (mesh.faces.empty()) return false;
    Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
    Vec3 hi = -lo;
    for (const Tri& f : mesh.faces)
        for (int v : f) {
            lo = lo.cwiseMin(mesh.vertices[static_cast<std::size_t>(v)]);
            hi = hi.cwiseMax(mesh.vertices[static_cast<std::size_t>(v)]);
        }
    for (int k = 0; k < 3; ++k) {
        const double extent = hi[k] - lo[k];
        if (!(extent > 0.0 && extent < INCH_HINT_MAX_EXTENT)) return false;
        if (!on_grid(lo[k]) || !on_grid(hi[k])) return false;
    }
    return true;
}

}  // namespace corvane
