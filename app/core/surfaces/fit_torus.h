#pragma once
// Torus through points with normals. For each axis line of fit_axis.h the
// points are taken to the meridian half-plane (distance from the axis,
// height along it) where a torus is a circle, fitted algebraically: its
// centre gives the major radius and the centre's height, its radius the tube
// (a centre beyond the axis gives a negative major radius: a domed head).
// Each start is refined by refine_fit.h and the one with the least largest
// residual wins. A few refits, each linear in the number of points.

#include "core/surfaces/fit_axis.h"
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
// When `hint` and `other_hint` are spheres of two neighbouring parts of the
// patch, their axis between strips (below) gives one more start.
std::optional<FittedSurface> fit_torus(const FitSample& sample, const FittedSurface* hint = nullptr,
                                       const SurfaceCheck& acceptable = {}, const SurfaceCheck& also = {},
                                       std::optional<FittedSurface>* also_best = nullptr,
                                       const FittedSurface* other_hint = nullptr);

// A torus meshed between its meridians: the two meridian circles of each
// strip lie on one sphere (any two meridians of a torus do), so strips come
// back as spheres, and the normals of two strips place no axis (their lines
// all pass near the spheres' centres). Two neighbouring strips' spheres `a`
// and `b` meet in their shared meridian circle; the points of `sample` off
// its plane on either side lie on the strips' other meridians, whose planes
// both hold the torus' axis: their line of intersection. std::nullopt where
// the spheres do not meet or the points do not place two planes.
std::optional<AxisLine> axis_between_strips(const FitSample& sample, const FittedSurface& a, const FittedSurface& b);

}  // namespace corvane
