#pragma once
// Start values for the axis of a surface of revolution from points with
// normals. Used to start the fits of cylinders, cones and tori; the refit
// (refine_fit.h) makes them exact. Linear in the number of points.

#include "core/surfaces/surface_distance.h"

#include <vector>

namespace corvane {

struct AxisLine {
    Vec3 point = Vec3::Zero();
    Vec3 direction = Vec3::UnitZ();
};

// Directions the normals are most nearly perpendicular to: the eigenvectors
// of sum n n^T, least eigenvalue first (a cylinder's axis comes first).
std::vector<Vec3> axis_directions_from_normals(const std::vector<Vec3>& normals);

// Directions about which the normals spread least around their mean: the two
// least eigenvectors of the normals' covariance (a cone's normals keep a
// constant angle to its axis, so its axis is one of them).
std::vector<Vec3> cone_axis_directions(const std::vector<Vec3>& normals);

// The line that the normal lines (point, normal) come closest to meeting:
// every normal line of a surface of revolution meets its axis, a linear
// condition on the axis' Pluecker coordinates solved as the least eigenvector
// of a 6x6 matrix (the next one when the least has no direction part). Empty
// when there are fewer than six points with normals or no line is found.
std::vector<AxisLine> revolution_axes(const FitSample& sample);

}  // namespace corvane
