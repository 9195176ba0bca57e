/*
 * Fits a torus by trying several candidate axes. With an axis held fixed, finding the tube circle
 * in the meridian half-plane is a linear least-squares problem, and its solution serves only as
 * the start for a full refinement. Starts drawn from the hints come first, then those from the
 * axes estimated from the patch. Each refined surface enters up to two contests, one per
 * acceptance check, so one series of refits serves both answers.
 */
#include "core/surfaces/fit_torus.h"

#include "core/surfaces/fit_axis.h"
#include "core/surfaces/fit_cylinder.h"
#include "core/surfaces/refine_fit.h"

#include <Eigen/Dense>

#include <utility>

namespace corvane {

namespace {

// Solves for R, the axial offset h0 and a constant in units of `scale`, which keeps the columns
// comparable for large or small parts. Residuals are not set here.
std::optional<FittedSurface> torus_about_line(const std::vector<Vec3>& points, const AxisLine& line) {
    const int n = static_cast<int>(points.size());
    const Vec3 a = line.direction.normalized();
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - line.point).norm());
    if (!(scale > 0.0)) return std::nullopt;
    // rho^2 + h^2 = 2 R rho + 2 h0 h + (r^2 - R^2 - h0^2)
    Eigen::MatrixXd A(n, 3);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        const Vec3 w = (points[i] - line.point) / scale;
        const double h = w.dot(a);
        const double rho = (w - h * a).norm();
        A.row(i) << 2.0 * rho, 2.0 * h, 1.0;
        b[i] = rho * rho + h * h;
    }
    const Eigen::Vector3d s = A.colPivHouseholderQr().solve(b);
    // The constant holds r^2 - R^2 - h0^2, so r^2 is recovered by adding the squares back: with R
    // = 3, h0 = 0 and r = 1 it is -8, and -8 + 9 = 1. A negative R passes, being the far sheet of
    // a spindle torus; only zero is refused.
    const double r2 = s[2] + s[0] * s[0] + s[1] * s[1];
    if (!s.allFinite() || !(r2 > 0.0) || !(s[0] != 0.0)) return std::nullopt;
    FittedSurface t;
    t.kind = SurfaceKind::Torus;
    t.axis = a;
    t.origin = line.point + a * (s[1] * scale);
    t.radius = s[0] * scale;
    t.minor_radius = std::sqrt(r2) * scale;
    return t;
}

// Plane through `points` (least squares): its unit normal and centroid, or
// std::nullopt for fewer than three points or points on a line.
std::optional<std::pair<Vec3, Vec3>> plane_through(const std::vector<Vec3>& points) {
    if (points.size() < 3) return std::nullopt;
    Vec3 c = Vec3::Zero();
    for (const Vec3& p : points) c += p;
    c /= static_cast<double>(points.size());
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const Vec3& p : points) m += (p - c) * (p - c).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(m);
    // Eigenvalues ascend, so this refuses points whose second spread is below about a thousandth
    // of their largest, and coincident points too.
    if (eig.info() != Eigen::Success || !(eig.eigenvalues()[1] > 1e-6 * eig.eigenvalues()[2])) return std::nullopt;
    return std::make_pair(Vec3(eig.eigenvectors().col(0).normalized()), c);
}

}  // namespace

// Takes the outer points on either side of the two spheres' shared circle, puts a plane through
// each group, and returns the line where the planes meet as the axis.
std::optional<AxisLine> axis_between_strips(const FitSample& sample, const FittedSurface& a, const FittedSurface& b) {
    if (a.kind != SurfaceKind::Sphere || b.kind != SurfaceKind::Sphere) return std::nullopt;
    const Vec3 ab = b.origin - a.origin;
    const double d = ab.norm();
    if (!(d > 0.0)) return std::nullopt;
    const Vec3 t = ab / d;
    // The shared circle's plane: distance x from a's centre along t.
    const double x = (d * d + a.radius * a.radius - b.radius * b.radius) / (2.0 * d);
    // Beyond this range the spheres share no circle. With both radii 5 and centres 6 apart, x is 3
    // and the circle's radius 4.
    if (!(std::abs(x) < a.radius)) return std::nullopt;
    const Vec3 centre = a.origin + x * t;
    double reach = 0.0;
    for (const Vec3& p : sample.points) reach = std::max(reach, std::abs((p - centre).dot(t)));
    std::vector<Vec3> side_a, side_b;
    for (const Vec3& p : sample.points) {
        const double h = (p - centre).dot(t);
        // With a reach of 10, points within 5 of the circle's plane join neither group.
        if (h < -0.5 * reach) side_a.push_back(p);
        if (h > 0.5 * reach) side_b.push_back(p);
    }
    const auto pa = plane_through(side_a);
    const auto pb = plane_through(side_b);
    if (!pa || !pb) return std::nullopt;
    const Vec3 na = pa->first, nb = pb->first;
    const Vec3 u = na.cross(nb);
    // Parallel planes meet in no line.
    if (!(u.norm() > 1e-9)) return std::nullopt;
    // The point of both planes nearest the shared circle's centre.
    Eigen::Matrix3d m;
    m.row(0) = na.transpose();
    m.row(1) = nb.transpose();
    m.row(2) = u.transpose();
    const Eigen::Vector3d rhs(na.dot(pa->second), nb.dot(pb->second), u.dot(centre));
    const Vec3 point = m.colPivHouseholderQr().solve(rhs);
    if (!point.allFinite()) return std::nullopt;
    AxisLine line;
    line.point = point;
    line.direction = u.normalized();
    return line;
}

std::optional<FittedSurface> fit_torus(const FitSample& sample, const FittedSurface* hint,
                                       const SurfaceCheck& acceptable, const SurfaceCheck& also,
                                       std::optional<FittedSurface>* also_best, const FittedSurface* other_hint) {
    // Cleared before the early return, so a caller never reads a stale result.
    if (also_best) also_best->reset();
    if (sample.points.size() < 7) return std::nullopt;
    std::optional<FittedSurface> best, second;
    bool done = false, done_second = also_best == nullptr;
    // Takes a copy, because refinement changes the surface and the hint must stay intact.
    auto attempt = [&](FittedSurface s) {
        if (!refine_fit(s, sample.points)) return;
        if (!done) keep_better(best, s, acceptable);
        if (!done_second) keep_better(second, s, also);
    };
    if (hint && hint->kind == SurfaceKind::Torus) attempt(*hint);
    // A band of a torus fits the cylinder or cone through its two rims, on
    // the torus' own axis: a start where the normals of a narrow band along
    // a short arc place the axis poorly.
    if (hint && (hint->kind == SurfaceKind::Cylinder || hint->kind == SurfaceKind::Cone)) {
        AxisLine line;
        line.point = hint->origin;
        line.direction = hint->axis.normalized();
        if (const auto start = torus_about_line(sample.points, line)) attempt(*start);
    }
    if (hint && other_hint)
        if (const auto line = axis_between_strips(sample, *hint, *other_hint))
            if (const auto start = torus_about_line(sample.points, *line)) attempt(*start);
    for (const AxisLine& line : revolution_axes(sample)) {
        // Only an exact zero residual on an accepted surface ends a contest early; the loop stops
        // once both have ended. Without `also_best` the second counts as ended from the start.
        if (!done && best && best->max_residual == 0.0 && (!acceptable || acceptable(*best))) done = true;
        if (!done_second && second && second->max_residual == 0.0 && (!also || also(*second))) done_second = true;
        if (done && done_second) break;
        if (const auto start = torus_about_line(sample.points, line)) attempt(*start);
    }
    // Neither result is checked again here, so the caller must test it before use, as fit_simplest
    // does.
    if (also_best) *also_best = second;
    return best;
}

}  // namespace corvane
