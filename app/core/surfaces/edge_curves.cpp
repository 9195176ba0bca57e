#include "core/surfaces/edge_curves.h"

#include "core/brep/brep_walk.h"
#include "core/kernel_guard.h"
#include "core/surfaces/exact_surface.h"

#include <GC_MakeCircle.hxx>
#include <GeomAPI_IntSS.hxx>
#include <Precision.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Vec3 vec(const gp_Pnt& p) { return Vec3(p.X(), p.Y(), p.Z()); }

bool axial(SurfaceKind k) { return k == SurfaceKind::Cylinder || k == SurfaceKind::Cone || k == SurfaceKind::Torus; }

double line_distance(const Vec3& p, const Vec3& o, const Vec3& d) {
    const Vec3 q = p - o;
    return (q - q.dot(d) * d).norm();
}

// The common axis of two surfaces of revolution, if they have one.
bool common_axis(const FittedSurface& a, const FittedSurface& b, double lin_tol, Vec3& o, Vec3& d) {
    constexpr double ang_tol = 1e-6;
    const Vec3 da = a.axis.normalized(), db = b.axis.normalized();
    const SurfaceKind ka = a.kind, kb = b.kind;
    if (ka == SurfaceKind::Plane && kb == SurfaceKind::Plane) return false;
    if (ka == SurfaceKind::Plane || kb == SurfaceKind::Plane) {
        const FittedSurface& p = ka == SurfaceKind::Plane ? a : b;
        const FittedSurface& s = ka == SurfaceKind::Plane ? b : a;
        const Vec3 n = p.axis.normalized(), sa = s.axis.normalized();
        if (s.kind == SurfaceKind::Sphere) {
            o = s.origin;
            d = n;
            return true;
        }
        if (axial(s.kind) && n.cross(sa).norm() <= ang_tol) {
            o = s.origin;
            d = sa;
            return true;
        }
        return false;
    }
    if (ka == SurfaceKind::Sphere && kb == SurfaceKind::Sphere) {
        const Vec3 c = b.origin - a.origin;
        if (c.norm() <= lin_tol) return false;
        o = a.origin;
        d = c.normalized();
        return true;
    }
    if (ka == SurfaceKind::Sphere || kb == SurfaceKind::Sphere) {
        const FittedSurface& sp = ka == SurfaceKind::Sphere ? a : b;
        const FittedSurface& s = ka == SurfaceKind::Sphere ? b : a;
        if (!axial(s.kind) || line_distance(sp.origin, s.origin, s.axis.normalized()) > lin_tol) return false;
        o = s.origin;
        d = s.axis.normalized();
        return true;
    }
    if (axial(ka) && axial(kb) && da.cross(db).norm() <= ang_tol &&
        line_distance(b.origin, a.origin, da) <= lin_tol) {
        o = a.origin;
        d = da;
        return true;
    }
    return false;
}

// Distance from p to the curve and its parameter there. The projection
// finds interior extrema only: on a bounded curve its ends count too (a
// point at a spline's end has no extremum there).
double curve_distance(const Handle(Geom_Curve)& c, const Vec3& p, double* param = nullptr) {
    GeomAPI_ProjectPointOnCurve proj(to_pnt(p), c);
    double best = kInf, at = 0.0;
    if (proj.NbPoints() > 0) {
        best = proj.LowerDistance();
        at = proj.LowerDistanceParameter();
    }
    if (!c->IsPeriodic())
        for (const double t : {c->FirstParameter(), c->LastParameter()}) {
            if (!std::isfinite(t) || std::abs(t) >= Precision::Infinite()) continue;
            const double d = c->Value(t).Distance(to_pnt(p));
            if (d < best) {
                best = d;
                at = t;
            }
        }
    if (best < kInf && param) *param = at;
    return best;
}

// Sets first/last so that the curve runs from start to end in the chain's
// direction, reversing the curve where it runs the other way.
bool orient(EdgeCurve& e, const std::vector<Vec3>& points, const Vec3& start, const Vec3& end, bool closed) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Handle(Geom_Curve)& c = e.curve;
        double t0 = 0, t1 = 0, tm = 0;
        // A point inside the chain tells the direction: the second vertex of a
        // closed chain, the middle one of an open chain (or the curve's midpoint
        // between the ends when the chain has no inner vertex).
        const Vec3 probe = closed ? points[std::min<std::size_t>(1, points.size() - 1)]
                                  : (points.size() > 2 ? points[points.size() / 2] : Vec3(0.5 * (start + end)));
        if (!std::isfinite(curve_distance(c, start, &t0)) || !std::isfinite(curve_distance(c, probe, &tm)))
            return false;
        if (closed) {
            if (!c->IsPeriodic()) return false;
            const double T = c->Period();
            double dm = std::fmod(tm - t0, T);
            if (dm < 0) dm += T;
            if (dm < 0.5 * T) {
                e.first = t0;
                e.last = t0 + T;
                return true;
            }
        } else {
            if (!std::isfinite(curve_distance(c, end, &t1))) return false;
            if (c->IsPeriodic()) {
                const double T = c->Period();
                double d1 = std::fmod(t1 - t0, T), dm = std::fmod(tm - t0, T);
                if (d1 <= 0) d1 += T;
                if (dm < 0) dm += T;
                if (points.size() <= 2) dm = 0.5 * d1;  // no inner vertex: the shorter way is meant below
                if (dm < d1 && (points.size() > 2 || d1 <= 0.5 * T)) {
                    e.first = t0;
                    e.last = t0 + d1;
                    return true;
                }
            } else if (t1 > t0) {
                e.first = t0;
                e.last = t1;
                return true;
            }
        }
        e.curve = c->Reversed();
    }
    return false;
}

void measure(EdgeCurve& e, const FittedSurface& a, const FittedSurface& b, const std::vector<Vec3>& points) {
    e.chain_deviation = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The ends are the vertices: measured on the vertices' own positions.
        e.chain_deviation = std::max(e.chain_deviation, curve_distance(e.curve, points[i]));
    }
    e.surface_deviation = 0.0;
    const int samples = std::max<int>(16, 2 * static_cast<int>(points.size()));
    for (int i = 0; i <= samples; ++i) {
        const Vec3 p = vec(e.curve->Value(e.first + (e.last - e.first) * i / samples));
        e.surface_deviation = std::max({e.surface_deviation, std::abs(surface_distance(a, p)), std::abs(surface_distance(b, p))});
    }
}

// The point where both surfaces meet nearest p: p projected onto them in
// turn.
Vec3 onto_both(const FittedSurface& a, const FittedSurface& b, Vec3 p) {
    for (int i = 0; i < 30; ++i) {
        const Vec3 before = p;
        p = closest_point(b, closest_point(a, p));
        if ((p - before).norm() <= 1e-15 * std::max(1.0, p.norm())) break;
    }
    return p;
}

// A spline through the chain's vertices and points between them (at least
// 16 pieces in all), each moved onto both surfaces; periodic for a closed
// chain.
Handle(Geom_Curve) projected_spline(const FittedSurface& a, const FittedSurface& b, const std::vector<Vec3>& points,
                                    const Vec3& start, const Vec3& end, bool closed) {
    std::vector<Vec3> q{start};
    const std::size_t n = points.size();
    // At least 16 pieces along the chain, so that a short chain's curve
    // follows the surfaces between its vertices too.
    const int parts = std::max<int>(2, static_cast<int>(16 / std::max<std::size_t>(1, n - 1)));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (int k = 1; k < parts; ++k)
            q.push_back(onto_both(a, b, points[i] + (points[i + 1] - points[i]) * (static_cast<double>(k) / parts)));
        if (i + 2 < n) q.push_back(onto_both(a, b, points[i + 1]));
    }
    if (!closed) q.push_back(end);
    double len = 0.0;
    for (std::size_t i = 1; i < q.size(); ++i) len += (q[i] - q[i - 1]).norm();
    std::vector<Vec3> kept{q.front()};
    for (std::size_t i = 1; i < q.size(); ++i)
        if ((q[i] - kept.back()).norm() > 1e-9 * len) kept.push_back(q[i]);
    if (closed && kept.size() > 1 && (kept.back() - kept.front()).norm() <= 1e-9 * len) kept.pop_back();
    if (kept.size() < (closed ? 3u : 2u)) return {};
    Handle(TColgp_HArray1OfPnt) arr = new TColgp_HArray1OfPnt(1, static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) arr->SetValue(static_cast<int>(i) + 1, to_pnt(kept[i]));
    GeomAPI_Interpolate interp(arr, closed ? Standard_True : Standard_False, 1e-12 * std::max(len, 1.0));
    interp.Perform();
    if (!interp.IsDone()) return {};
    return Handle(Geom_Curve)(interp.Curve());
}

// The circle through the chain's two ends and its middle vertex (through
// three vertices spread round a closed chain), or null where they lie on a
// line.
Handle(Geom_Curve) circle_through(const std::vector<Vec3>& points, const Vec3& start, const Vec3& end, bool closed) {
    const std::size_t n = points.size();
    if (n < 3 || (closed && n < 4)) return {};
    const GC_MakeCircle make(to_pnt(closed ? points[0] : start), to_pnt(closed ? points[n / 3] : points[n / 2]),
                             to_pnt(closed ? points[2 * n / 3] : end));
    if (!make.IsDone()) return {};
    return Handle(Geom_Curve)(make.Value());
}

Handle(Geom_Curve) straight(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    if (!(d.norm() > 0.0)) return {};
    return new Geom_Line(to_pnt(start), gp_Dir(d.x(), d.y(), d.z()));
}

bool is_straight(const std::vector<Vec3>& points, const Vec3& start, const Vec3& end, double tol) {
    const Vec3 d = end - start;
    const double len = d.norm();
    if (!(len > 0.0)) return false;
    const Vec3 u = d / len;
    for (const Vec3& p : points)
        if (line_distance(p, start, u) > tol) return false;
    return true;
}

// The surfaces touch tangentially at p (normals parallel within 1e-3).
bool tangent_at(const FittedSurface& a, const FittedSurface& b, const Vec3& p) {
    return surface_normal(a, p).cross(surface_normal(b, p)).norm() <= 1e-3;
}

bool take(EdgeCurve& e, const Handle(Geom_Curve)& c, const FittedSurface& a, const FittedSurface& b,
          const std::vector<Vec3>& points, const Vec3& start, const Vec3& end, bool closed, double accept) {
    if (c.IsNull()) return false;
    EdgeCurve trial;
    trial.curve = c;
    if (!orient(trial, points, start, end, closed)) return false;
    measure(trial, a, b, points);
    if (!(trial.chain_deviation <= accept)) return false;
    e = trial;
    return true;
}

// How far the curve swings from the straight line start-end, sampled.
double swing_from_chord(const EdgeCurve& e, const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    const double len = d.norm();
    if (!(len > 0.0)) return 0.0;
    const Vec3 u = d / len;
    double worst = 0.0;
    constexpr int samples = 16;
    for (int i = 1; i < samples; ++i)
        worst = std::max(worst, line_distance(vec(e.curve->Value(e.first + (e.last - e.first) * i / samples)), start, u));
    return worst;
}

// Largest distance of the straight line start-end from either surface.
double chord_sag(const FittedSurface& a, const FittedSurface& b, const Vec3& start, const Vec3& end) {
    double worst = 0.0;
    constexpr int samples = 8;
    for (int i = 1; i < samples; ++i) {
        const Vec3 p = start + (end - start) * (static_cast<double>(i) / samples);
        worst = std::max({worst, std::abs(surface_distance(a, p)), std::abs(surface_distance(b, p))});
    }
    return worst;
}

}  // namespace

namespace {

EdgeCurve intersection_curve(const FittedSurface& a, const Handle(Geom_Surface)& sa, const FittedSurface& b,
                             const Handle(Geom_Surface)& sb, const std::vector<Vec3>& points, const Vec3& start,
                             const Vec3& end, bool closed, double accept) {
    EdgeCurve e;
    const auto failure = guarded([&] {
        const bool planes = a.kind == SurfaceKind::Plane && b.kind == SurfaceKind::Plane;
        if (!closed) {
            const bool line_first = planes || (points.size() >= 3 && is_straight(points, start, end, accept)) ||
                                    (points.size() == 2 && tangent_at(a, b, 0.5 * (start + end)));
            if (line_first && take(e, straight(start, end), a, b, points, start, end, false, accept)) return;
            if (planes) return;
        }
        Vec3 o, d;
        if (common_axis(a, b, accept, o, d)) {
            const Vec3 q = start - o;
            const double h = q.dot(d);
            const Vec3 r = q - h * d;
            if (r.norm() > accept) {
                Handle(Geom_Curve) circle = new Geom_Circle(
                    gp_Ax2(to_pnt(o + h * d), gp_Dir(d.x(), d.y(), d.z()), gp_Dir(r.x(), r.y(), r.z())), r.norm());
                if (take(e, circle, a, b, points, start, end, closed, accept)) return;
            }
        }
        // Surfaces meeting along a circle that is no parallel of a common
        // axis (a bent tube's torus running into a straight tube, where the
        // intersection of tangent surfaces is ill-posed): the circle through
        // the chain is the edge when it lies on both.
        {
            EdgeCurve round;
            if (take(round, circle_through(points, start, end, closed), a, b, points, start, end, closed, accept) &&
                round.surface_deviation <= accept) {
                e = round;
                return;
            }
        }
        // A torus meets other surfaces in curves the kernel can only march
        // along: the chain's own points moved onto both surfaces serve as
        // well, at a fraction of the cost.
        const bool torus = a.kind == SurfaceKind::Torus || b.kind == SurfaceKind::Torus;
        if (torus &&
            take(e, projected_spline(a, b, points, start, end, closed), a, b, points, start, end, closed, accept))
            return;
        GeomAPI_IntSS inter(sa, sb, 1e-7);
        if (inter.IsDone()) {
            Handle(Geom_Curve) best;
            double best_dev = kInf;
            const Vec3 probe = points[points.size() / 2];
            for (int i = 1; i <= inter.NbLines(); ++i) {
                Handle(Geom_Curve) c = inter.Line(i);
                if (auto tc = Handle(Geom_TrimmedCurve)::DownCast(c)) {
                    // Lines and conics come trimmed: their basis is what the
                    // chain is trimmed on.
                    if (tc->BasisCurve()->IsKind(STANDARD_TYPE(Geom_Line)) ||
                        tc->BasisCurve()->IsPeriodic())
                        c = tc->BasisCurve();
                }
                const double dev =
                    std::max({curve_distance(c, start), curve_distance(c, end), curve_distance(c, probe)});
                if (dev < best_dev) {
                    best_dev = dev;
                    best = c;
                }
            }
            if (!best.IsNull() && closed && !best->IsPeriodic()) {
                if (auto bs = Handle(Geom_BSplineCurve)::DownCast(best)) {
                    Handle(Geom_BSplineCurve) copy = Handle(Geom_BSplineCurve)::DownCast(bs->Copy());
                    if (!guarded([&] { copy->SetPeriodic(); })) best = copy;
                }
            }
            if (take(e, best, a, b, points, start, end, closed, accept)) return;
        }
        if (!torus &&
            take(e, projected_spline(a, b, points, start, end, closed), a, b, points, start, end, closed, accept))
            return;
        if (!closed && take(e, straight(start, end), a, b, points, start, end, false, kInf)) e.straight_fallback = true;
    });
    if (failure) e = EdgeCurve{};
    return e;
}

}  // namespace

EdgeCurve edge_curve(const FittedSurface& a, const Handle(Geom_Surface)& sa, const FittedSurface& b,
                     const Handle(Geom_Surface)& sb, const std::vector<Vec3>& points, const Vec3& start,
                     const Vec3& end, bool closed, double accept) {
    EdgeCurve e = intersection_curve(a, sa, b, sb, points, start, end, closed, accept);
    // One mesh edge between surfaces that cross at a glancing angle: their
    // intersection runs far from the edge between its ends (a plane almost
    // along a cylinder's axis cuts it in a long ellipse) and out of the
    // thin faces beside it. The edge itself stays within the surfaces' sag
    // over it: it is the better curve there.
    if (e.curve.IsNull() || closed || points.size() != 2 || e.straight_fallback) return e;
    const double sag = chord_sag(a, b, start, end);
    if (!(swing_from_chord(e, start, end) > 3.0 * sag + accept)) return e;
    EdgeCurve line;
    if (guarded([&] { take(line, straight(start, end), a, b, points, start, end, false, kInf); }) || line.curve.IsNull())
        return e;
    return line;
}

EdgeCurve straight_edge_curve(const FittedSurface& a, const FittedSurface& b, const Vec3& start, const Vec3& end) {
    EdgeCurve e;
    const std::vector<Vec3> points{start, end};
    if (guarded([&] { take(e, straight(start, end), a, b, points, start, end, false, kInf); })) e = EdgeCurve{};
    return e;
}

}  // namespace corvane
