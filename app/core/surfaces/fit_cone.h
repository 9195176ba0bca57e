#pragma once
// Cone through points with normals. For each candidate axis direction (those
// of fit_axis.h), the points' distance from the axis is fitted as a linear
// function of their height along it together with the axis' position (one
// linear least-squares system of five unknowns); that cone is refined by
// refine_fit.h and the start with the least largest residual wins. A few
// refits, each linear in the number of points.

#include "core/surfaces/surface_distance.h"

#include <functional>
#include <optional>

namespace corvane {

// std::nullopt for fewer than six points or when no start gives a cone with
// a half-angle in (0, pi/2). `hint` (a cone) is tried as one more start. The
// result follows the convention of segmentation.h (origin the apex, axis
// into the cone). Residuals are measured.
std::optional<FittedSurface> fit_cone(const FitSample& sample, const FittedSurface* hint = nullptr,
                                          const SurfaceCheck& acceptable = {});

}  // namespace corvane
