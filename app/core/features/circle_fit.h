#pragma once
// Plain geometry of feature recognition: the circle fit of planar points and
// the split of points into radial and axial parts about an axis. No kernel
// types here; points are Eigen vectors.
//
// Units: every length is in the unit of the imported mesh; nothing is scaled.
// Nothing here changes its arguments or throws.

#include "mesh/mesh.h"

#include <Eigen/Core>

#include <vector>

namespace corvane {

using Vec2 = Eigen::Vector2d;
using Points2 = std::vector<Vec2>;  // N x 2 planar point set

struct CircleFit {
    Vec2 center = Vec2::Zero();
    double radius = 0.0;
    double deviation = 0.0;  // largest |distance - radius|, model units
};

// Algebraic (Kasa) least-squares circle; minimum-norm solution when the
// system is rank-deficient. r^2 <= 0 (or no points) gives radius 0 and an
// infinite deviation. Never throws.
CircleFit _fit_circle(const Points2& pts2d);

// Widest empty sector (radians, 0 to 2 pi) around `center` between the
// polar angles of the points: 2 pi less the turn they cover. 0 without
// points.
double _angular_coverage(const Points2& pts, const Vec2& center);

struct RadialAxial {
    std::vector<double> radial;  // distance from the axis
    std::vector<double> axial;   // coordinate along d0 from c0
};

// d0 is taken to be of unit length (not normalised here).
RadialAxial _radial_axis(const Points3& pts, const Vec3& c0, const Vec3& d0);

}  // namespace corvane
