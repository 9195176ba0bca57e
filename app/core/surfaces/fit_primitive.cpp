#include "core/surfaces/fit_primitive.h"

#include "core/surfaces/fit_cone.h"
#include "core/surfaces/fit_cylinder.h"
#include "core/surfaces/fit_plane.h"
#include "core/surfaces/fit_sphere.h"
#include "core/surfaces/fit_torus.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

int kind_rank(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::Plane: return 0;
        case SurfaceKind::Sphere: return 1;
        case SurfaceKind::Cylinder: return 2;
        case SurfaceKind::Cone: return 3;
        case SurfaceKind::Torus: return 4;
        case SurfaceKind::Facets: return 5;
    }
    return 5;
}

double fit_tolerance(const FitContext& ctx, double radius) {
    return fit_tolerance(ctx.max_coordinate, radius, ctx.noise, ctx.decimal_digits);
}

double surface_tolerance(const FittedSurface& s, const FitSample& sample, const FitContext& ctx) {
    return fit_tolerance(ctx, characteristic_radius(s, sample.points));
}

namespace {

bool faces_agree(const FittedSurface& s, const FitSample& sample, const FitContext& ctx) {
    const double c = std::cos(ctx.max_normal_angle);
    int side = 0;
    for (std::size_t i = 0; i < sample.face_centres.size(); ++i) {
        const Vec3 n = surface_normal(s, sample.face_centres[i]);
        const double d = n.dot(sample.face_normals[i]);
        const int here = d >= c ? 1 : (d <= -c ? -1 : 0);
        if (here == 0 || (side != 0 && here != side)) return false;
        side = here;
    }
    return true;
}

bool one_nappe(const FittedSurface& s, const std::vector<Vec3>& points, double tol) {
    if (s.kind != SurfaceKind::Cone) return true;
    for (const Vec3& p : points)
        if ((p - s.origin).dot(s.axis) <= 0.0 && (p - s.origin).norm() > tol) return false;
    return true;
}

// Points a curved surface must hold: three more than its parameters; for a
// provisional fit one more (any four points lie on a sphere, but a sphere
// through five is already a finding), and for a provisional cylinder grown
// from a cylinder seed none more: along a band whose two rings were divided
// apart (a long, thin hole) each triangle adds one vertex, and the seed of
// two triangles would never reach the six points of a cylinder otherwise.
int least_points(SurfaceKind kind, bool support, bool grows_cylinder = false) {
    if (support) return parameter_count(kind) + 3;
    if (grows_cylinder && kind == SurfaceKind::Cylinder) return parameter_count(kind);
    return parameter_count(kind) + (kind == SurfaceKind::Sphere ? 0 : 1);
}

// Diagonal of the bounding box of the patch's points.
double patch_size(const FitSample& sample) {
    if (sample.points.empty()) return 0.0;
    Vec3 lo = sample.points.front(), hi = lo;
    for (const Vec3& p : sample.points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    return (hi - lo).norm();
}

// A curved surface whose radius of curvature is more than 50 times the
// patch's size only stands for a plane the noise bent.
bool curvature_in_reach(const FittedSurface& s, const FitSample& sample) {
    if (s.kind == SurfaceKind::Plane || sample.points.empty()) return true;
    Vec3 lo = sample.points.front(), hi = lo;
    for (const Vec3& p : sample.points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const double size = (hi - lo).norm();
    double r = s.radius;
    if (s.kind == SurfaceKind::Torus) r = s.minor_radius;
    if (s.kind == SurfaceKind::Cone) r = ((0.5 * (lo + hi) - s.origin).norm()) * std::tan(s.half_angle);
    return r <= 50.0 * size;
}

// Whether the points of a torus with a negative major radius (its far
// sheet, the lemon inside a spindle torus: a domed head) lie on a cap round
// one of its two apexes. Their angle on the meridian circle is counted from
// the axis' positive end (0 at that apex, 90 degrees at the equator, 180 at
// the other apex). Round its equator the far sheet is a barrel of small
// meridian curvature that a cylinder bent to take a neighbour's triangles
// also fits, and two equal rings of a cylinder, one each side of the
// equator, lie on many of them.
bool far_sheet_cap(const FittedSurface& s, const std::vector<Vec3>& points) {
    constexpr double kFarthestFromApex = 60.0 * M_PI / 180.0;
    double lo = M_PI, hi = 0.0;
    for (const Vec3& p : points) {
        const Vec3 w = p - s.origin;
        const double h = w.dot(s.axis);
        const double angle = std::atan2((w - h * s.axis).norm() - s.radius, h);
        lo = std::min(lo, angle);
        hi = std::max(hi, angle);
    }
    return hi <= kFarthestFromApex || lo >= M_PI - kFarthestFromApex;
}

// Distinct places of the points in the torus' meridian half-plane (distance
// from the axis, height along it), told apart at ten times the tolerance.
// Three places are on some circle, so a torus through three rings of
// vertices is no finding (a cone band and the cylinder band below it lie on
// one); from four on it is.
int profile_points(const FittedSurface& s, const std::vector<Vec3>& points, const FitContext& ctx) {
    std::vector<std::pair<double, double>> rh;
    rh.reserve(points.size());
    for (const Vec3& p : points) {
        const Vec3 w = p - s.origin;
        const double h = w.dot(s.axis);
        rh.emplace_back(h, (w - h * s.axis).norm());
    }
    std::sort(rh.begin(), rh.end());
    const double t = 10.0 * fit_tolerance(ctx);
    std::vector<std::pair<double, double>> places;
    for (const auto& q : rh) {
        bool known = false;
        for (auto it = places.rbegin(); it != places.rend() && q.first - it->first <= t; ++it)
            if (std::abs(q.second - it->second) <= t) {
                known = true;
                break;
            }
        if (!known) places.push_back(q);
        if (places.size() >= 4) return 4;
    }
    return static_cast<int>(places.size());
}

// Whether the points lie on two parallel planes (so on two circles of any
// sphere through them: a band a sphere cannot be told from a cylinder or cone
// by). The planes' normal is the direction of least or of most spread.
bool on_two_parallel_circles(const std::vector<Vec3>& points, const Vec3& centre, const FitContext& ctx) {
    if (points.size() < 3) return true;
    Vec3 c = Vec3::Zero();
    for (const Vec3& p : points) c += p;
    c /= static_cast<double>(points.size());
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const Vec3& p : points) m += (p - c) * (p - c).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(m);
    const double t = 10.0 * fit_tolerance(ctx);
    // Round a band's axis the points' centroid lies (on a symmetric band
    // exactly); the axis passes through the sphere's centre.
    const Vec3 towards = (c - centre).norm() > 0.0 ? Vec3((c - centre).normalized()) : Vec3::UnitZ();
    for (const Vec3& d : {Vec3(eig.eigenvectors().col(0)), Vec3(eig.eigenvectors().col(2)), towards}) {
        double first = (points.front() - c).dot(d), second = first;
        bool two = true;
        for (const Vec3& p : points) {
            const double h = (p - c).dot(d);
            if (std::abs(h - first) <= t) continue;
            if (second == first) second = h;
            if (std::abs(h - second) > t) {
                two = false;
                break;
            }
        }
        if (two) return true;
    }
    return false;
}

// Whether no quadric surface passes within `tolerance` of the points, told
// by the best algebraic one (Taubin's: least sum of Q^2 over the sum of
// |grad Q|^2, a generalised eigenproblem of 9 coefficients once the constant
// is eliminated). For a sphere, cylinder or cone through the points within
// d, Q / |grad Q| is d to first order, so that ratio is at most about d^2;
// a least ratio many times tol^2 shows none of them holds the points. A
// torus is no quadric and is not told by it. Linear in the points.
bool no_quadric_within(const std::vector<Vec3>& points, double tolerance) {
    const std::size_t n = points.size();
    if (n < 12) return false;
    Vec3 c0 = Vec3::Zero();
    for (const Vec3& p : points) c0 += p;
    c0 /= static_cast<double>(n);
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - c0).norm());
    if (!(scale > 0.0)) return false;
    using Vec9 = Eigen::Matrix<double, 9, 1>;
    using Mat9 = Eigen::Matrix<double, 9, 9>;
    Vec9 mean = Vec9::Zero();
    std::vector<Vec9> phi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 q = (points[i] - c0) / scale;
        const double x = q.x(), y = q.y(), z = q.z();
        phi[i] << x * x, y * y, z * z, x * y, x * z, y * z, x, y, z;
        mean += phi[i];
    }
    mean /= static_cast<double>(n);
    Mat9 M = Mat9::Zero(), N = Mat9::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec9 d = phi[i] - mean;
        M.noalias() += d * d.transpose();
        const double x = phi[i][6], y = phi[i][7], z = phi[i][8];
        Vec9 gx, gy, gz;
        gx << 2 * x, 0, 0, y, z, 0, 1, 0, 0;
        gy << 0, 2 * y, 0, x, 0, z, 0, 1, 0;
        gz << 0, 0, 2 * z, 0, x, y, 0, 0, 1;
        N.noalias() += gx * gx.transpose() + gy * gy.transpose() + gz * gz.transpose();
    }
    N.diagonal().array() += 1e-12 * N.trace();
    const Eigen::GeneralizedSelfAdjointEigenSolver<Mat9> eig(M, N);
    if (eig.info() != Eigen::Success) return false;
    const Vec9 c = eig.eigenvectors().col(0);
    // The ratio measured on the coefficients found (never below the least).
    const double ratio = c.dot(M * c) / c.dot(N * c);
    const double t = tolerance / scale;
    return std::isfinite(ratio) && eig.eigenvalues()[0] > 16.0 * t * t && ratio > 16.0 * t * t;
}

}  // namespace

int midpoints_on(const FittedSurface& s, const FitSample& sample, const FitContext& ctx) {
    const double tol = surface_tolerance(s, sample, ctx);
    int on = 0;
    for (const Vec3& m : sample.edge_midpoints) on += std::abs(surface_distance(s, m)) <= tol ? 1 : 0;
    return on;
}

int axial_places(const FittedSurface& s, const std::vector<Vec3>& points, const FitContext& ctx) {
    std::vector<double> h;
    h.reserve(points.size());
    for (const Vec3& p : points) h.push_back((p - s.origin).dot(s.axis));
    std::sort(h.begin(), h.end());
    const double t = 10.0 * fit_tolerance(ctx);
    int places = 0;
    double last = 0.0;
    for (double x : h)
        if (places == 0 || x - last > t) {
            ++places;
            last = x;
        }
    return places;
}

namespace {

// holds_patch with the least number of points a curved surface must hold.
bool holds_with(const FittedSurface& s, const FitSample& sample, const FitContext& ctx, bool require_support,
                int least) {
    if (s.kind == SurfaceKind::Facets) return false;
    if (s.kind != SurfaceKind::Plane && static_cast<int>(sample.points.size()) < least) return false;
    if (!(s.max_residual <= surface_tolerance(s, sample, ctx))) return false;
    if (!curvature_in_reach(s, sample)) return false;
    // A torus round a vanishing circle is a sphere the fit bent.
    if (s.kind == SurfaceKind::Torus && !(std::abs(s.radius) >= 0.1 * s.minor_radius)) return false;
    // A torus whose tube is wider than the patch and passes near its axis
    // (R close to r) is there a cylinder or sphere of radius |R - r| bent a
    // little to take triangles of a neighbouring face as well.
    if (s.kind == SurfaceKind::Torus && std::abs(s.radius - s.minor_radius) < 0.1 * s.minor_radius &&
        s.minor_radius > patch_size(sample))
        return false;
    if (s.kind == SurfaceKind::Torus && s.radius < 0.0 && !far_sheet_cap(s, sample.points)) return false;
    if (require_support && s.kind == SurfaceKind::Sphere && on_two_parallel_circles(sample.points, s.origin, ctx))
        return false;
    if (require_support && s.kind == SurfaceKind::Torus && profile_points(s, sample.points, ctx) < ctx.min_torus_places)
        return false;
    return one_nappe(s, sample.points, surface_tolerance(s, sample, ctx)) && faces_agree(s, sample, ctx);
}

}  // namespace

bool holds_patch(const FittedSurface& s, const FitSample& sample, const FitContext& ctx, bool require_support) {
    return holds_with(s, sample, ctx, require_support, least_points(s.kind, require_support));
}

double distance_if_held(const FittedSurface& s, const FitSample& sample, const FitContext& ctx) {
    const double tol = surface_tolerance(s, sample, ctx);
    double worst = 0.0;
    for (const Vec3& p : sample.points) {
        const double d = std::abs(surface_distance(s, p));
        if (!(d <= tol)) return -1.0;
        worst = std::max(worst, d);
    }
    if (!one_nappe(s, sample.points, tol) || !faces_agree(s, sample, ctx)) return -1.0;
    if (s.kind == SurfaceKind::Torus && s.radius < 0.0 && !far_sheet_cap(s, sample.points)) return -1.0;
    return worst;
}

std::optional<FittedSurface> fit_simplest(const FitSample& sample, const FitContext& ctx, const FittedSurface* hint,
                                          SurfaceKind last, bool require_support,
                                          std::optional<FittedSurface>* relaxed_torus,
                                          const FittedSurface* other_hint, KindSet* far_misses) {
    if (relaxed_torus) relaxed_torus->reset();
    KindSet no_misses = 0;
    KindSet& missed = far_misses ? *far_misses : no_misses;
    const int last_rank = kind_rank(last);
    FitContext three = ctx;
    three.min_torus_places = 3;
    Vec3 outward = Vec3::Zero();
    for (const Vec3& n : sample.face_normals) outward += n;
    {
        const FittedSurface plane = fit_plane(sample.points, outward);
        if (holds_patch(plane, sample, ctx, require_support)) return plane;
    }
    // Sphere, cylinder and cone are quadrics: when none can be near the
    // points (at any tolerance a surface on them can have), only the torus
    // is tried.
    bool quadrics = true;
    if (require_support && sample.points.size() >= 12) {
        Vec3 lo = sample.points.front(), hi = lo;
        for (const Vec3& p : sample.points) {
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
        quadrics = !no_quadric_within(sample.points, fit_tolerance(ctx, (hi - lo).norm()));
        if (!quadrics)
            missed |= kind_bit(SurfaceKind::Sphere) | kind_bit(SurfaceKind::Cylinder) | kind_bit(SurfaceKind::Cone);
    }
    const FittedSurface* h = hint && hint->kind != SurfaceKind::Plane && hint->kind != SurfaceKind::Facets ? hint
                                                                                                           : nullptr;
    auto try_kind = [&](SurfaceKind kind, bool support) -> std::optional<FittedSurface> {
        if (kind_rank(kind) > last_rank) return std::nullopt;
        if (missed & kind_bit(kind)) return std::nullopt;
        const int need = least_points(kind, support, h && h->kind == SurfaceKind::Cylinder);
        if (static_cast<int>(sample.points.size()) < need) return std::nullopt;
        std::optional<FittedSurface> f;
        const SurfaceCheck ok = [&](const FittedSurface& x) { return holds_with(x, sample, ctx, support, need); };
        switch (kind) {
            case SurfaceKind::Sphere: f = fit_sphere(sample.points); break;
            case SurfaceKind::Cylinder: f = fit_cylinder(sample, h, ok); break;
            case SurfaceKind::Cone: f = fit_cone(sample, h, ok); break;
            case SurfaceKind::Torus:
                if (relaxed_torus && support) {
                    const SurfaceCheck ok3 = [&](const FittedSurface& x) {
                        return holds_patch(x, sample, three, support);
                    };
                    f = fit_torus(sample, h, ok, ok3, relaxed_torus, other_hint);
                    if (*relaxed_torus && !holds_patch(**relaxed_torus, sample, three, support)) relaxed_torus->reset();
                } else {
                    f = fit_torus(sample, h, ok, {}, nullptr, other_hint);
                }
                break;
            default: break;
        }
        if (f && f->max_residual > kFarMiss * surface_tolerance(*f, sample, ctx)) missed |= kind_bit(kind);
        if (f && holds_with(*f, sample, ctx, support, need)) return f;
        return std::nullopt;
    };
    if (auto sphere = try_kind(SurfaceKind::Sphere, require_support)) {
        // A ruled surface through the same points whose rulings are edges of
        // the patch is what the patch was meshed from.
        std::optional<FittedSurface> best = sphere;
        int best_on = midpoints_on(*sphere, sample, ctx);
        bool ruled_points = false;  // a cylinder or cone holds the points (faces aside)
        for (SurfaceKind k : {SurfaceKind::Cylinder, SurfaceKind::Cone}) {
            if (static_cast<int>(sample.points.size()) < least_points(k, false) || (missed & kind_bit(k))) continue;
            const std::optional<FittedSurface> f = k == SurfaceKind::Cylinder ? fit_cylinder(sample, nullptr)
                                                                              : fit_cone(sample, nullptr);
            if (!f) continue;
            if (f->max_residual <= surface_tolerance(*f, sample, ctx) && curvature_in_reach(*f, sample))
                ruled_points = true;
            if (!holds_patch(*f, sample, ctx, false)) continue;
            const int on = midpoints_on(*f, sample, ctx);
            if (on >= best_on) {
                best = f;
                best_on = on;
            }
        }
        // Points on a sphere and on a cylinder or cone lie on two circles:
        // no sphere can be told from them.
        if (best->kind == SurfaceKind::Sphere && ruled_points && require_support) return std::nullopt;
        return best;
    }
    for (SurfaceKind k : {SurfaceKind::Cylinder, SurfaceKind::Cone, SurfaceKind::Torus})
        if (auto f = try_kind(k, require_support)) {
            if (relaxed_torus) relaxed_torus->reset();
            return f;
        }
    return std::nullopt;
}

}  // namespace corvane
