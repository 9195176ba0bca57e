/*
 * Fits a circle to planar points by linear least squares, measures the widest angular gap the
 * points leave around a centre, and splits 3-D points into distance from an axis and height along
 * it. The functions share no state. Loop detection runs the first two in sequence, measuring the
 * gap about the centre that the fit returned.
 */
#include "core/features/circle_fit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

CircleFit _fit_circle(const Points2& pts2d) {
    CircleFit fit;
    const Eigen::Index n = static_cast<Eigen::Index>(pts2d.size());
    if (n == 0) {
        fit.deviation = std::numeric_limits<double>::infinity();
        return fit;
    }
    // x^2 + y^2 + D x + E y + F = 0 in the least-squares sense.
    Eigen::MatrixXd a(n, 3);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vec2& p = pts2d[static_cast<std::size_t>(i)];
        a(i, 0) = p.x();
        a(i, 1) = p.y();
        a(i, 2) = 1.0;
        b(i) = -(p.x() * p.x() + p.y() * p.y());
    }
    // Complete orthogonal decomposition: the minimum-norm solution when the
    // points do not determine a circle.
    const Eigen::Vector3d sol = a.completeOrthogonalDecomposition().solve(b);
    fit.center = Vec2(-sol(0) / 2.0, -sol(1) / 2.0);
    // Completing the square gives r^2 = cx^2 + cy^2 - F. For (1,0), (0,1), (-1,0), (0,-1) the
    // solution is D = E = 0, F = -1, hence r^2 = 1.
    const double r2 = fit.center.squaredNorm() - sol(2);
    // Negated so that a NaN is rejected too.
    if (!(r2 > 0.0)) {
        fit.radius = 0.0;
        fit.deviation = std::numeric_limits<double>::infinity();
        return fit;
    }
    fit.radius = std::sqrt(r2);
    double dev = 0.0;
    for (const Vec2& p : pts2d) dev = std::max(dev, std::abs((p - fit.center).norm() - fit.radius));
    fit.deviation = dev;
    return fit;
}

double _angular_coverage(const Points2& pts, const Vec2& center) {
    if (pts.empty()) return 0.0;
    std::vector<double> ang;
    ang.reserve(pts.size());
    for (const Vec2& p : pts) ang.push_back(std::atan2(p.y() - center.y(), p.x() - center.x()));
    std::sort(ang.begin(), ang.end());
    // The sector across the cut at +-pi, which the sorted differences miss. Points at 0, 90 and
    // 180 degrees leave 360 - 180 = 180 here; a single point leaves the full turn.
    double gap = 2.0 * M_PI - (ang.back() - ang.front());
    for (std::size_t i = 1; i < ang.size(); ++i) gap = std::max(gap, ang[i] - ang[i - 1]);
    return std::max(gap, 0.0);
}

RadialAxial _radial_axis(const Points3& pts, const Vec3& c0, const Vec3& d0) {
    RadialAxial out;
    out.radial.reserve(pts.size());
    out.axial.reserve(pts.size());
    for (const Vec3& p : pts) {
        const Vec3 rel = p - c0;
        const double ax = rel.dot(d0);
        out.axial.push_back(ax);
        out.radial.push_back((rel - ax * d0).norm());
    }
    return out;
}

}  // namespace corvane
