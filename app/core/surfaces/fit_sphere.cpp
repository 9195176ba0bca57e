/*
 * Solves a linear least-squares system for centre and radius on points shifted to their centroid
 * and scaled to unit extent, then hands that start to refine_fit, whose failure fails the whole
 * fit.
 */
#include "core/surfaces/fit_sphere.h"

#include "core/surfaces/refine_fit.h"

#include <Eigen/Dense>

namespace corvane {

std::optional<FittedSurface> fit_sphere(const std::vector<Vec3>& points) {
    const int n = static_cast<int>(points.size());
    if (n < 4) return std::nullopt;
    Vec3 c0 = Vec3::Zero();
    for (const Vec3& p : points) c0 += p;
    c0 /= n;
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - c0).norm());
    if (!(scale > 0.0)) return std::nullopt;
    Eigen::MatrixXd A(n, 4);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        const Vec3 q = (points[i] - c0) / scale;
        A.row(i) << 2.0 * q.x(), 2.0 * q.y(), 2.0 * q.z(), 1.0;
        b[i] = q.squaredNorm();
    }
    const Eigen::Vector4d x = A.colPivHouseholderQr().solve(b);
    const Vec3 c(x[0], x[1], x[2]);
    // The last unknown is r^2 - |c|^2, so adding |c|^2 gives back r^2.
    const double r2 = x[3] + c.squaredNorm();
    // A centre over 10,000 extents away means nearly flat points.
    if (!x.allFinite() || !(r2 > 0.0) || c.norm() > 1e4) return std::nullopt;
    FittedSurface s;
    s.kind = SurfaceKind::Sphere;
    s.origin = c0 + c * scale;
    s.radius = std::sqrt(r2) * scale;
    if (!refine_fit(s, points)) return std::nullopt;
    return s;
}

}  // namespace corvane
