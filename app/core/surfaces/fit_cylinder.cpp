/*
 * Reduces a cylinder fit to circles in a plane: once an axis direction is assumed,
 * circle_about_axis projects the points along it and solves for centre and radius. fit_cylinder
 * does this per candidate axis, refines each result and lets keep_better choose.
 * cylinder_through_chords uses the same circle step on four points but does not refine. The cone
 * fit shares keep_better.
 */
#include "core/surfaces/fit_cylinder.h"

#include "core/surfaces/fit_axis.h"
#include "core/surfaces/refine_fit.h"

#include <Eigen/Dense>

namespace corvane {

void keep_better(std::optional<FittedSurface>& best, const FittedSurface& candidate, const SurfaceCheck& acceptable) {
    // The first candidate is kept even when `acceptable` refuses it, so a fit returned through
    // here may still fail the check and callers must test it themselves.
    if (!best) {
        best = candidate;
        return;
    }
    const bool ok_new = !acceptable || acceptable(candidate), ok_old = !acceptable || acceptable(*best);
    if (ok_new != ok_old) {
        if (ok_new) best = candidate;
        return;
    }
    // Strictly smaller, so on a tie the earlier candidate stays.
    if (candidate.max_residual < best->max_residual) best = candidate;
}

bool circle_about_axis(const std::vector<Vec3>& points, const Vec3& origin, const Vec3& axis, Vec3& centre,
                       double& radius) {
    const int n = static_cast<int>(points.size());
    if (n < 3) return false;
    const Vec3 a = axis.normalized();
    const Vec3 helper = std::abs(a.x()) < 0.6 ? Vec3::UnitX() : Vec3::UnitY();
    const Vec3 e1 = a.cross(helper).normalized(), e2 = a.cross(e1);
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - origin).norm());
    if (!(scale > 0.0)) return false;
    Eigen::MatrixXd A(n, 3);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        const Vec3 d = (points[i] - origin) / scale;
        const double x = d.dot(e1), y = d.dot(e2);
        // The circle equation in linear form: x^2 + y^2 = 2 cx x + 2 cy y + (r^2 - cx^2 - cy^2).
        // Points (0, 0), (2, 0) and (1, 1) give s = (1, 0, 0), and the squared radius below is 0 +
        // 1 + 0 = 1.
        A.row(i) << 2.0 * x, 2.0 * y, 1.0;
        b[i] = x * x + y * y;
    }
    const Eigen::Vector3d s = A.colPivHouseholderQr().solve(b);
    const double r2 = s[2] + s[0] * s[0] + s[1] * s[1];
    // `centre` and `radius` are written only after this test, so a failed call leaves them
    // untouched.
    if (!s.allFinite() || !(r2 > 0.0)) return false;
    centre = origin + (s[0] * e1 + s[1] * e2) * scale;
    radius = std::sqrt(r2) * scale;
    return true;
}

std::optional<FittedSurface> cylinder_through_chords(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1) {
    const Vec3 u = a1 - a0, v = b1 - b0;
    const Vec3 n = u.cross(v);
    // |u x v| is |u| |v| times the sine of the angle between them. The negated comparison also
    // refuses a chord of zero length, where both sides are 0.
    if (!(n.norm() > std::sin(3.0 * M_PI / 180.0) * u.norm() * v.norm())) return std::nullopt;
    FittedSurface s;
    s.kind = SurfaceKind::Cylinder;
    s.axis = n.normalized();
    const std::vector<Vec3> points = {a0, a1, b0, b1};
    const Vec3 c0 = 0.25 * (a0 + a1 + b0 + b1);
    if (!circle_about_axis(points, c0, s.axis, s.origin, s.radius)) return std::nullopt;
    // Four points overdetermine the circle's three unknowns, so the residuals need not be zero.
    measure_residuals(s, points);
    return s;
}

std::optional<FittedSurface> fit_cylinder(const FitSample& sample, const FittedSurface* hint,
                                          const SurfaceCheck& acceptable) {
    if (sample.points.size() < 5) return std::nullopt;
    Vec3 c0 = Vec3::Zero();
    for (const Vec3& p : sample.points) c0 += p;
    c0 /= static_cast<double>(sample.points.size());

    std::vector<Vec3> axes;
    const std::vector<Vec3> by_normals = axis_directions_from_normals(sample.normals);
    if (!by_normals.empty()) axes.push_back(by_normals[0]);
    // The triangles of a band each hold a ruling: their normals are exactly
    // perpendicular to the axis, where vertex normals average across rings.
    const std::vector<Vec3> by_faces = axis_directions_from_normals(sample.face_normals);
    if (!by_faces.empty()) axes.push_back(by_faces[0]);
    for (const AxisLine& l : revolution_axes(sample)) axes.push_back(l.direction);

    std::optional<FittedSurface> best;
    auto attempt = [&](FittedSurface s) {
        if (refine_fit(s, sample.points)) keep_better(best, s, acceptable);
    };
    if (hint && hint->kind == SurfaceKind::Cylinder) attempt(*hint);
    for (const Vec3& a : axes) {
        FittedSurface s;
        s.kind = SurfaceKind::Cylinder;
        s.axis = a;
        // Points that give no circle about this axis may still do so about the next.
        if (!circle_about_axis(sample.points, c0, a, s.origin, s.radius)) continue;
        attempt(s);
        // An accepted fit with zero residual cannot be beaten, so the remaining refits are saved.
        if (best && best->max_residual == 0.0 && (!acceptable || acceptable(*best))) break;
    }
    return best;
}

}  // namespace corvane
