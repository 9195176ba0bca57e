/*
 * Fits a cone by trying many axis directions, since no single estimate suits every patch. fit_cone
 * collects the directions, cone_about_direction solves for the apex and angle about each, and
 * refine_fit then adjusts all of it together. A start that either step refuses is dropped, and
 * keep_better picks among the rest. The hint goes first, so it also wins ties.
 */
#include "core/surfaces/fit_cone.h"

#include "core/surfaces/fit_axis.h"
#include "core/surfaces/fit_cylinder.h"
#include "core/surfaces/refine_fit.h"

#include <Eigen/Dense>

namespace corvane {

namespace {

// x^2 + y^2 = 2 cx x + 2 cy y + k^2 h^2 + 2 k b h + (b^2 - cx^2 - cy^2): the
// points at distance k h + b from the axis through (cx, cy).
std::optional<FittedSurface> cone_about_direction(const std::vector<Vec3>& points, const Vec3& c0, const Vec3& axis) {
    const int n = static_cast<int>(points.size());
    const Vec3 a = axis.normalized();
    const Vec3 helper = std::abs(a.x()) < 0.6 ? Vec3::UnitX() : Vec3::UnitY();
    const Vec3 e1 = a.cross(helper).normalized(), e2 = a.cross(e1);
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - c0).norm());
    if (!(scale > 0.0)) return std::nullopt;
    Eigen::MatrixXd A(n, 5);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) {
        // Unit scale keeps the columns h * h, h and 1 of similar size for the solver; the apex is
        // scaled back at the end, while the slope k needs no scaling.
        const Vec3 d = (points[i] - c0) / scale;
        const double x = d.dot(e1), y = d.dot(e2), h = d.dot(a);
        A.row(i) << 2.0 * x, 2.0 * y, h * h, h, 1.0;
        b[i] = x * x + y * y;
    }
    Eigen::Matrix<double, 5, 1> s = A.colPivHouseholderQr().solve(b);
    double hmin = 1e300, hmax = -1e300;
    for (int i = 0; i < n; ++i) {
        hmin = std::min(hmin, A(i, 3));
        hmax = std::max(hmax, A(i, 3));
    }
    if (!s.allFinite() || !(s[2] > 1e-8)) {
        // Points at two heights only (a band between two rings): h^2 is no
        // unknown of its own. The circles' radii at the lowest and highest
        // point give the line rho(h) instead.
        const Eigen::MatrixXd A4 = A(Eigen::all, {0, 1, 3, 4});
        const Eigen::Vector4d q = A4.colPivHouseholderQr().solve(b);
        if (!q.allFinite() || !(hmax > hmin)) return std::nullopt;
        const double c2 = q[0] * q[0] + q[1] * q[1];
        // Without the h^2 column the squared radius is linear in h, and only its values at the two
        // end heights are used. Squared radii 1 at h = 0 and 4 at h = 1 give k1 = 1 and b1 = 1.
        const double r1 = q[2] * hmin + q[3] + c2, r2 = q[2] * hmax + q[3] + c2;
        if (!(r1 > 0.0) || !(r2 > 0.0)) return std::nullopt;
        const double k1 = (std::sqrt(r2) - std::sqrt(r1)) / (hmax - hmin);
        const double b1 = std::sqrt(r1) - k1 * hmin;
        if (!(std::abs(k1) > 1e-3)) return std::nullopt;  // a cylinder
        // Written back in the form of the full system, so the code below serves both cases. The
        // sign of k1 survives in s[3]: k1 = -0.5 and b1 = 1 give k = 0.5, bb = -1 and the apex at
        // h = 2, where the radius is zero.
        s << q[0], q[1], k1 * k1, 2.0 * k1 * b1, 0.0;
    }
    const double k = std::sqrt(s[2]);
    const double bb = s[3] / (2.0 * k);
    const double h_apex = -bb / k;
    FittedSurface cone;
    cone.kind = SurfaceKind::Cone;
    cone.half_angle = std::atan(k);
    cone.origin = c0 + (s[0] * e1 + s[1] * e2 + h_apex * a) * scale;
    double mean_h = 0.0;
    // Only the sign of the sum matters: it turns the axis to the side of the apex where the points
    // lie.
    for (const Vec3& p : points) mean_h += (p - cone.origin).dot(a);
    cone.axis = mean_h >= 0.0 ? a : Vec3(-a);
    return cone;
}

}  // namespace

std::optional<FittedSurface> fit_cone(const FitSample& sample, const FittedSurface* hint,
                                          const SurfaceCheck& acceptable) {
    if (sample.points.size() < 6) return std::nullopt;
    Vec3 c0 = Vec3::Zero();
    for (const Vec3& p : sample.points) c0 += p;
    c0 /= static_cast<double>(sample.points.size());

    std::vector<Vec3> axes = cone_axis_directions(sample.normals);
    for (const Vec3& a : cone_axis_directions(sample.face_normals)) axes.push_back(a);
    const std::vector<Vec3> by_normals = axis_directions_from_normals(sample.normals);
    // A slender cone's normals are nearly perpendicular to its axis, so a cylinder's axis estimate
    // is a useful start too.
    if (!by_normals.empty()) axes.push_back(by_normals[0]);
    for (const AxisLine& l : revolution_axes(sample)) axes.push_back(l.direction);

    std::optional<FittedSurface> best;
    auto attempt = [&](FittedSurface s) {
        if (refine_fit(s, sample.points)) keep_better(best, s, acceptable);
    };
    if (hint && hint->kind == SurfaceKind::Cone) attempt(*hint);
    for (const Vec3& a : axes) {
        // Tested before each start, so an exact and accepted hint skips them all.
        if (best && best->max_residual == 0.0 && (!acceptable || acceptable(*best))) break;
        if (const auto start = cone_about_direction(sample.points, c0, a)) attempt(*start);
    }
    return best;
}

}  // namespace corvane
