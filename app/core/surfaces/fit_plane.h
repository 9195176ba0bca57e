#pragma once
// Least-squares plane through points: the centroid and the direction of least
// spread (principal component analysis), which is the plane minimising the
// sum of squared distances. Linear in the number of points.

#include "core/surfaces/segmentation.h"

#include <vector>

namespace corvane {

// The plane through `points` (at least three, not all on one line for a
// meaningful normal). `axis` is oriented to agree with `outward` when that is
// not zero. Residuals are measured. An empty input gives a plane at the
// origin with normal +Z.
FittedSurface fit_plane(const std::vector<Vec3>& points, const Vec3& outward = Vec3::Zero());

}  // namespace corvane
