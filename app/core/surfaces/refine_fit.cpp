#include "core/surfaces/refine_fit.h"

#include "core/surfaces/surface_distance.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

namespace corvane {

namespace {


// Two unit vectors completing `a` to an orthonormal frame.
void frame_of(const Vec3& a, Vec3& e1, Vec3& e2) {
    const Vec3 helper = std::abs(a.x()) < 0.6 ? Vec3::UnitX() : (std::abs(a.y()) < 0.6 ? Vec3::UnitY() : Vec3::UnitZ());
    e1 = a.cross(helper).normalized();
    e2 = a.cross(e1);
}

int free_parameters(SurfaceKind k) {
    switch (k) {
        case SurfaceKind::Sphere: return 4;
        case SurfaceKind::Cylinder: return 5;
        case SurfaceKind::Cone: return 6;
        case SurfaceKind::Torus: return 7;
        default: return 0;
    }
}

// The signed distance of `p` from `s` and, with `row`, its derivatives by
// the step parameters of apply_step (the kind's own first, zeros after).
// `e1`, `e2` complete the axis to a frame (frame_of); ca, sa are the cosine
// and sine of a cone's half-angle.
template <bool WithRow>
double distance_and_row(const FittedSurface& s, const Vec3& p, const Vec3& e1, const Vec3& e2, double ca, double sa,
                        Eigen::Matrix<double, 7, 1>* row) {
    const Vec3 w = p - s.origin;
    if (s.kind == SurfaceKind::Sphere) {
        const double len = w.norm();
        if (WithRow) {
            const Vec3 u = len > 0.0 ? Vec3(w / len) : Vec3::Zero();
            *row << -u.x(), -u.y(), -u.z(), -1.0, 0, 0, 0;
        }
        return len - s.radius;
    }
    const double h = w.dot(s.axis);
    const Vec3 q = w - h * s.axis;
    const double rho = q.norm();
    double r;
    if (s.kind == SurfaceKind::Cylinder) {
        r = rho - s.radius;
    } else if (s.kind == SurfaceKind::Cone) {
        r = rho * ca - h * sa;
    } else {
        const double dr = rho - s.radius;
        const double len = std::sqrt(dr * dr + h * h);
        r = len - s.minor_radius;
    }
    if (WithRow) {
        const Vec3 nh = rho > 0.0 ? Vec3(q / rho) : Vec3::Zero();
        const double n1 = nh.dot(e1), n2 = nh.dot(e2);
        if (s.kind == SurfaceKind::Cylinder) {
            *row << -n1, -n2, -h * n1, -h * n2, -1.0, 0, 0;
        } else if (s.kind == SurfaceKind::Cone) {
            const Vec3 dc = -ca * nh + sa * s.axis;
            const double da = -(h * ca + rho * sa);
            *row << dc.x(), dc.y(), dc.z(), da * n1, da * n2, -rho * sa - h * ca, 0;
        } else {
            const double dr = rho - s.radius;
            const double len = std::sqrt(dr * dr + h * h);
            const double g1 = len > 0.0 ? dr / len : 0.0, g2 = len > 0.0 ? h / len : 0.0;
            const Vec3 dc = -g1 * nh - g2 * s.axis;
            const double da = -g1 * h + g2 * rho;
            *row << dc.x(), dc.y(), dc.z(), da * n1, da * n2, -g1, -1.0;
        }
    }
    return r;
}

// Sum of squared residuals and, when `normal` is given, the normal equations
// (J^T J and J^T r) for the step parameters of apply_step, on the first K
// parameters (the kind's own). Only the lower triangle of J^T J is summed;
// the upper one is copied from it.
template <int K>
double evaluate(const FittedSurface& s, const std::vector<Vec3>& pts, Eigen::Matrix<double, K, K>* normal,
                Eigen::Matrix<double, K, 1>* grad) {
    using Row = Eigen::Matrix<double, 7, 1>;
    const int n = static_cast<int>(pts.size());
    if (normal) {
        normal->setZero();
        grad->setZero();
    }
    Vec3 e1, e2;
    frame_of(s.axis, e1, e2);
    const double ca = std::cos(s.half_angle), sa = std::sin(s.half_angle);
    double cost = 0.0;
    Row row = Row::Zero();
    for (int i = 0; i < n; ++i) {
        const double r = normal ? distance_and_row<true>(s, pts[i], e1, e2, ca, sa, &row)
                                : distance_and_row<false>(s, pts[i], e1, e2, ca, sa, nullptr);
        if (normal) {
            for (int a = 0; a < K; ++a) {
                for (int b = 0; b <= a; ++b) (*normal)(a, b) += row[a] * row[b];
                (*grad)[a] += r * row[a];
            }
        }
        cost += r * r;
    }
    if (normal)
        for (int a = 0; a < K; ++a)
            for (int b = a + 1; b < K; ++b) (*normal)(a, b) = (*normal)(b, a);
    return cost;
}

template <class Step>
FittedSurface apply_step(const FittedSurface& s, const Step& d) {
    FittedSurface t = s;
    Vec3 e1, e2;
    frame_of(s.axis, e1, e2);
    switch (s.kind) {
        case SurfaceKind::Sphere:
            t.origin += Vec3(d[0], d[1], d[2]);
            t.radius += d[3];
            break;
        case SurfaceKind::Cylinder:
            t.origin += d[0] * e1 + d[1] * e2;
            t.axis = (s.axis + d[2] * e1 + d[3] * e2).normalized();
            t.radius += d[4];
            break;
        case SurfaceKind::Cone:
            t.origin += Vec3(d[0], d[1], d[2]);
            t.axis = (s.axis + d[3] * e1 + d[4] * e2).normalized();
            t.half_angle += d[5];
            break;
        case SurfaceKind::Torus:
            t.origin += Vec3(d[0], d[1], d[2]);
            t.axis = (s.axis + d[3] * e1 + d[4] * e2).normalized();
            t.radius += d[5];
            t.minor_radius += d[6];
            break;
        default:
            break;
    }
    return t;
}

bool sane(const FittedSurface& s) {
    if (!s.origin.allFinite() || !s.axis.allFinite() || !std::isfinite(s.radius) || !std::isfinite(s.minor_radius) ||
        !std::isfinite(s.half_angle))
        return false;
    switch (s.kind) {
        case SurfaceKind::Sphere:
        case SurfaceKind::Cylinder:
            return s.radius > 0.0;
        case SurfaceKind::Cone:
            return s.half_angle > 0.0 && s.half_angle < M_PI / 2;
        case SurfaceKind::Torus:
            return s.radius != 0.0 && s.minor_radius > 0.0;
        default:
            return true;
    }
}

// Damped Gauss-Newton iterations on `cur` (centred, scaled problem) with
// fixed-size K x K normal equations: no allocation per iteration.
template <int K>
void levenberg_marquardt(FittedSurface& cur, const std::vector<Vec3>& pts, int max_iterations) {
    using MatK = Eigen::Matrix<double, K, K>;
    using VecK = Eigen::Matrix<double, K, 1>;
    MatK A;
    VecK g;
    double cost = evaluate<K>(cur, pts, &A, &g);
    const double floor = 1e-26 * static_cast<double>(pts.size());  // relative distances of 1e-13: exact
    double lambda = 1e-4;
    // A fit still far from its points (their distances averaging above 1e-4
    // of their spread) whose cost has not fallen by a fifth over the last
    // STALL iterations is crawling along a valley, not converging (near a
    // minimum the cost falls by orders per iteration): it stops there
    // instead of spending the remaining iterations on it. Most fits of
    // unions that no surface holds end this way.
    constexpr int STALL = 5;
    const double far = 1e-8 * static_cast<double>(pts.size());
    double history[STALL] = {};  // the cost STALL iterations ago, by iteration modulo STALL
    for (int it = 0; it < max_iterations && cost > floor; ++it) {
        if (it >= 2 * STALL && cost > far && cost > 0.8 * history[it % STALL]) break;
        history[it % STALL] = cost;
        bool improved = false;
        while (lambda < 1e12) {
            // Dynamic size on fixed storage: the factorisation takes the
            // same steps as on a heap matrix, without the allocation.
            Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 7, 7> Ad = A;
            for (int j = 0; j < K; ++j) Ad(j, j) += lambda * (Ad(j, j) + 1e-12);
            const Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 7, 1> d = Ad.ldlt().solve(-g);
            if (!d.allFinite()) {
                lambda *= 10.0;
                continue;
            }
            const FittedSurface next = apply_step(cur, d);
            if (!sane(next)) {
                lambda *= 10.0;
                continue;
            }
            const double cn = evaluate<K>(next, pts, nullptr, nullptr);
            if (cn < cost) {
                const double gain = cost - cn;
                cur = next;
                cost = evaluate<K>(cur, pts, &A, &g);
                lambda = std::max(1e-12, lambda * 0.3);
                improved = gain > 1e-10 * cn;
                break;
            }
            lambda *= 10.0;
        }
        if (!improved) break;
    }
}

}  // namespace

namespace {

thread_local RefitMemo* active_memo = nullptr;

bool same_start(const FittedSurface& a, const FittedSurface& b) {
    return a.kind == b.kind && a.origin == b.origin && a.axis == b.axis && a.radius == b.radius &&
           a.minor_radius == b.minor_radius && a.half_angle == b.half_angle;
}

bool refine_fit_once(FittedSurface& s, const std::vector<Vec3>& points, int max_iterations);

}  // namespace

RefitMemo::RefitMemo() { active_memo = this; }
RefitMemo::~RefitMemo() { active_memo = nullptr; }

bool refine_fit(FittedSurface& s, const std::vector<Vec3>& points, int max_iterations) {
    RefitMemo* memo = active_memo;
    if (!memo) return refine_fit_once(s, points, max_iterations);
    for (const RefitMemo::Entry& e : memo->entries)
        if (e.points == &points && e.count == points.size() && !points.empty() && e.first == points.front() &&
            e.max_iterations == max_iterations && same_start(e.start, s)) {
            s = e.result;
            return e.ok;
        }
    const FittedSurface start = s;
    const bool ok = refine_fit_once(s, points, max_iterations);
    if (!points.empty()) memo->entries.push_back({&points, points.size(), points.front(), max_iterations, start, s, ok});
    return ok;
}

namespace {

// Coordinates centred on points and scaled to their spread.
struct Scaled {
    explicit Scaled(const std::vector<Vec3>& points) {
        for (const Vec3& p : points) c0 += p;
        c0 /= static_cast<double>(std::max<std::size_t>(1, points.size()));
        for (const Vec3& p : points) spread = std::max(spread, (p - c0).norm());
        if (!(spread > 0.0)) spread = 1.0;
    }
    Vec3 point(const Vec3& p) const { return (p - c0) / spread; }
    FittedSurface surface(const FittedSurface& s) const {
        FittedSurface t = s;
        t.origin = point(s.origin);
        t.radius /= spread;
        t.minor_radius /= spread;
        t.axis.normalize();
        return t;
    }
    Vec3 c0 = Vec3::Zero();
    double spread = 0.0;
};

bool refine_fit_once(FittedSurface& s, const std::vector<Vec3>& points, int max_iterations) {
    const int k = free_parameters(s.kind);
    if (k == 0 || static_cast<int>(points.size()) < k || !sane(s)) {
        measure_residuals(s, points);
        return false;
    }
    // Centred, scaled copy of the problem.
    const Scaled frame(points);
    const Vec3 c0 = frame.c0;
    const double spread = frame.spread;
    std::vector<Vec3> pts;
    pts.reserve(points.size());
    for (const Vec3& p : points) pts.push_back(frame.point(p));
    FittedSurface cur = frame.surface(s);

    switch (k) {
        case 4: levenberg_marquardt<4>(cur, pts, max_iterations); break;
        case 5: levenberg_marquardt<5>(cur, pts, max_iterations); break;
        case 6: levenberg_marquardt<6>(cur, pts, max_iterations); break;
        default: levenberg_marquardt<7>(cur, pts, max_iterations); break;
    }

    // Back to model coordinates.
    cur.origin = cur.origin * spread + c0;
    cur.radius *= spread;
    cur.minor_radius *= spread;
    if (cur.kind == SurfaceKind::Cylinder || cur.kind == SurfaceKind::Torus) {
        if (cur.kind == SurfaceKind::Cylinder) cur.origin += (c0 - cur.origin).dot(cur.axis) * cur.axis;
    }
    if (cur.kind == SurfaceKind::Cone) {
        double mean_h = 0.0;
        for (const Vec3& p : points) mean_h += (p - cur.origin).dot(cur.axis);
        if (mean_h < 0.0) {
            // The points lie on the other nappe: the same cone seen from the
            // other side has the opposite axis.
            cur.axis = -cur.axis;
        }
    }
    const bool ok = sane(cur);
    s = cur;
    measure_residuals(s, points);
    return ok;
}

template <int K>
double leverage(const FittedSurface& s, const std::vector<Vec3>& points, const std::vector<Vec3>& probes) {
    const Scaled frame(points);
    const FittedSurface cur = frame.surface(s);
    Vec3 e1, e2;
    frame_of(cur.axis, e1, e2);
    const double ca = std::cos(cur.half_angle), sa = std::sin(cur.half_angle);
    Eigen::Matrix<double, 7, 1> row;
    Eigen::Matrix<double, K, K> A = Eigen::Matrix<double, K, K>::Zero();
    for (const Vec3& p : points) {
        const Vec3 q = frame.point(p);
        if (cur.kind == SurfaceKind::Cone && (q - cur.origin).norm() <= 1e-6) {
            // A vertex at the apex (a drill point's tip) pins the apex in
            // every direction, though the distance has no derivative there.
            for (int j = 0; j < 3; ++j) A(j, j) += 1.0;
            continue;
        }
        distance_and_row<true>(cur, q, e1, e2, ca, sa, &row);
        A += row.template head<K>() * row.template head<K>().transpose();
    }
    const Eigen::LDLT<Eigen::Matrix<double, K, K>> ldlt(A);
    const double largest = ldlt.vectorD().cwiseAbs().maxCoeff();
    if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().minCoeff() > 1e-14 * largest))
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (const Vec3& q : probes) {
        distance_and_row<true>(cur, frame.point(q), e1, e2, ca, sa, &row);
        const Eigen::Matrix<double, K, 1> g = row.template head<K>();
        worst = std::max(worst, g.dot(ldlt.solve(g)));
    }
    return worst;
}

}  // namespace

double position_leverage(const FittedSurface& s, const std::vector<Vec3>& points, const std::vector<Vec3>& probes) {
    const int k = free_parameters(s.kind);
    if (k == 0 || probes.empty()) return 0.0;
    if (static_cast<int>(points.size()) < k) return std::numeric_limits<double>::infinity();
    switch (k) {
        case 4: return leverage<4>(s, points, probes);
        case 5: return leverage<5>(s, points, probes);
        case 6: return leverage<6>(s, points, probes);
        default: return leverage<7>(s, points, probes);
    }
}

}  // namespace corvane
