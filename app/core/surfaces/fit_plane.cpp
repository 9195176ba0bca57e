/*
 * Fits a plane through the centroid, its normal the eigenvector of least eigenvalue of the points'
 * scatter matrix.
 */
#include "core/surfaces/fit_plane.h"

#include "core/surfaces/surface_distance.h"

#include <Eigen/Eigenvalues>

namespace corvane {

FittedSurface fit_plane(const std::vector<Vec3>& points, const Vec3& outward) {
    FittedSurface s;
    s.kind = SurfaceKind::Plane;
    if (points.empty()) return s;
    Vec3 c = Vec3::Zero();
    for (const Vec3& p : points) c += p;
    c /= static_cast<double>(points.size());
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const Vec3& p : points) {
        const Vec3 d = p - c;
        m += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(m);
    Vec3 n = eig.eigenvectors().col(0).normalized();
    // An eigenvector's sign is arbitrary; a zero `outward` gives a product of 0 and leaves the
    // sign as it came.
    if (n.dot(outward) < 0.0) n = -n;
    s.origin = c;
    s.axis = n;
    measure_residuals(s, points);
    return s;
}

}  // namespace corvane
