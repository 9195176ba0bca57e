#pragma once
// Sphere through points: algebraic least squares (x^2 + y^2 + z^2 + D x + E y
// + F z + G = 0, linear in D..G) as the start, then the full refit of
// refine_fit.h. Linear in the number of points per iteration.

#include "core/surfaces/segmentation.h"

#include <optional>
#include <vector>

namespace corvane {

// std::nullopt for fewer than four points or a degenerate system (all points
// on one plane give no finite sphere). Residuals are measured.
std::optional<FittedSurface> fit_sphere(const std::vector<Vec3>& points);

}  // namespace corvane
