#pragma once
// Cylinder through points with normals. Starts: the axis the normals are
// most nearly perpendicular to and the lines of fit_axis.h, each with the
// circle fitted (algebraically) to the points projected along it; each start
// refined by refine_fit.h; the one with the least largest residual wins.
// A few refits, each linear in the number of points.

#include "core/surfaces/surface_distance.h"

#include <functional>
#include <optional>

namespace corvane {

// std::nullopt for fewer than five points or when no start converges.
// `hint` (a cylinder) is tried as one more start; a start that `acceptable`
// accepts wins over one it refuses. Residuals are measured.
std::optional<FittedSurface> fit_cylinder(const FitSample& sample, const FittedSurface* hint = nullptr,
                                          const SurfaceCheck& acceptable = {});

// The cylinder two triangles of a band between two rings of vertices span:
// its axis perpendicular to the chord a0-a1 of one ring and b0-b1 of the
// other, its circle through the four points projected along it. Residuals
// are measured on the four points. std::nullopt when the chords are within 3
// degrees of parallel or the circle is degenerate. Constant time.
std::optional<FittedSurface> cylinder_through_chords(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1);

// Least-squares circle (algebraic, Kasa) of the points projected on the plane
// through `origin` perpendicular to `axis`: its centre (on that plane) and
// radius. False when the system is degenerate.
bool circle_about_axis(const std::vector<Vec3>& points, const Vec3& origin, const Vec3& axis, Vec3& centre,
                       double& radius);

// Keeps the better of two candidate fits: one that `acceptable` accepts
// (when given) before one it refuses, then the smaller largest residual.
void keep_better(std::optional<FittedSurface>& best, const FittedSurface& candidate, const SurfaceCheck& acceptable);

}  // namespace corvane
