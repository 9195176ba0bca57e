#pragma once
// Torus through points with normals. For each axis line of fit_axis.h the
// points are taken to the meridian half-plane (distance from the axis,
// height along it) where a torus is a circle, fitted algebraically: its
// centre gives the major radius and the centre's height, its radius the tube
// (a centre beyond the axis gives a negative major radius: a domed head).
// Each start is refined by refine_fit.h and the one with the least largest
// residual wins. A few refits, each linear in the number of points.

#include "core/surfaces/surface_distance.h"

#include <functional>
#include <optional>

namespace corvane {

// std::nullopt for fewer than seven points or when no start converges.
// `hint` (a torus) is tried as one more start, and a cylinder or cone hint
// gives the axis of one more; a start that `acceptable` accepts wins over one
// it refuses. Residuals are measured.
// When `also_best` is given, it receives what the same call with `also` in
// place of `acceptable` would return, from the same refits.
std::optional<FittedSurface> fit_torus(const FitSample& sample, const FittedSurface* hint = nullptr,
                                       const SurfaceCheck& acceptable = {}, const SurfaceCheck& also = {},
                                       std::optional<FittedSurface>* also_best = nullptr);

}  // namespace corvane
