/*
 * Finds the wires of planar faces whose vertices lie on a circle and pairs the holes among them
 * into through holes. For each face, detection sets up a 2-D frame, orders the wires' vertices,
 * tells the outer wire from the inner ones, and then puts each wire through the circle fit, the
 * deviation limit and the angular-gap limit. The fitted centre returns to 3-D through the frame
 * that projected the points, so both steps must use the same one. Loops and pairs name faces by
 * index and hold only for the face list they were detected on.
 */
#include "core/features/circle_loops.h"

#include <algorithm>
#include <cmath>
#include <list>

namespace corvane {

namespace {
constexpr double LINK_TOL = 1e-6;
constexpr double TWO_PI = 2.0 * 3.14159265358979323846;
}  // namespace

FaceFrame _face_frame(const gp_Pln& pln, const Vec3& n_eff) {
    FaceFrame frame;
    frame.origin = to_vec3(pln.Location());
    Vec3 x = to_vec3(pln.XAxis().Direction());
    // Removes the part along n_eff, so that xdir and ydir both lie in the plane perpendicular to
    // n_eff.
    x -= x.dot(n_eff) * n_eff;
    if (x.norm() < 1e-12) {
        // Picks a world axis that is not nearly parallel to n_eff, so the projection below cannot
        // vanish: n_eff = (1,0,0) takes the Y axis.
        x = std::abs(n_eff.x()) < 0.9 ? Vec3(1.0, 0.0, 0.0) : Vec3(0.0, 1.0, 0.0);
        x -= x.dot(n_eff) * n_eff;
    }
    frame.xdir = x / x.norm();
    frame.ydir = n_eff.cross(frame.xdir);
    return frame;
}

Vec2 _to_frame(const FaceFrame& frame, const Vec3& p) {
    const Vec3 rel = p - frame.origin;
    return Vec2(rel.dot(frame.xdir), rel.dot(frame.ydir));
}

Points3 _wire_ordered_points(const TopoDS_Wire& wire) {
    const std::vector<TopoDS_Edge> edges = _ordered_wire_edges(wire);
    if (edges.empty()) return {};
    std::vector<std::pair<Vec3, Vec3>> ends;
    ends.reserve(edges.size());
    for (const TopoDS_Edge& e : edges) ends.push_back(_edge_endpoints(e));

    // The walk leaves edge 0 from its first end, and on a second attempt from its other end. Edge
    // 0 itself is not walked, as it is the side between the last point and the start. Edges AB,
    // BC, CD, DA start at A and link DA, CD, BC, giving A, D, C, B: one point per edge.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Vec3 start = attempt == 0 ? ends[0].first : ends[0].second;
        Points3 points{start};
        Vec3 tail = start;
        std::list<std::size_t> remaining;
        for (std::size_t i = 1; i < ends.size(); ++i) remaining.push_back(i);
        bool failed = false;
        while (!remaining.empty()) {
            bool linked = false;
            for (auto it = remaining.begin(); it != remaining.end(); ++it) {
                const auto& [p1, p2] = ends[*it];
                // Either end may match, so the stored direction of an edge does not matter; the
                // tail moves to the opposite end.
                if ((p1 - tail).norm() < LINK_TOL) {
                    tail = p2;
                } else if ((p2 - tail).norm() < LINK_TOL) {
                    tail = p1;
                } else {
                    continue;
                }
                points.push_back(tail);
                // The erase invalidates `it`, so the scan must stop here; the next round searches
                // from the front for the new tail.
                remaining.erase(it);
                linked = true;
                break;
            }
            if (!linked) {
                failed = true;
                break;
            }
        }
        if (!failed && points.size() == edges.size() && points.size() >= 3) return points;
    }
    return {};
}

double _signed_area_2d(const Points2& pts) {
    const std::size_t n = pts.size();
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = pts[i];
        const Vec2& b = pts[(i + 1) % n];
        s += a.x() * b.y() - b.x() * a.y();
    }
    return 0.5 * s;
}

Vec2 _polygon_centroid(const Points2& pts) {
    const std::size_t n = pts.size();
    double a_sum = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = pts[i];
        const Vec2& b = pts[(i + 1) % n];
        const double c = a.x() * b.y() - b.x() * a.y();
        a_sum += c;
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    if (std::abs(a_sum) < 1e-12) {
        Vec2 mean = Vec2::Zero();
        for (const Vec2& p : pts) mean += p;
        return n > 0 ? Vec2(mean / static_cast<double>(n)) : mean;
    }
    // a_sum is twice the signed area, so the usual divisor 6A becomes 3 * a_sum. The unit square
    // from the origin has a_sum = 2 and cx = 3, giving 0.5. The sign cancels, so either winding
    // works.
    return Vec2(cx / (3.0 * a_sum), cy / (3.0 * a_sum));
}

bool _point_in_polygon(const Vec2& pt, const Points2& poly) {
    bool inside = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = poly[i];
        const Vec2& b = poly[(i + 1) % n];
        // An edge counts only when exactly one end is strictly above the ray. A vertex at the
        // ray's height is thus not counted twice where the outline crosses, and horizontal edges
        // drop out, which keeps the division below from being by zero.
        if ((a.y() > pt.y()) != (b.y() > pt.y())) {
            const double xc = a.x() + (pt.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (xc > pt.x()) inside = !inside;
        }
    }
    return inside;
}

std::vector<ClassifiedWire> _classify_wires(const TopoDS_Face& face, const FaceFrame& frame) {
    struct Entry {
        TopoDS_Wire wire;
        Points3 pts;
        Points2 pts2d;
        // Stays negative for a wire that could not be ordered, so it sorts behind every measured
        // one.
        double area = -1.0;
    };
    std::vector<Entry> entries;
    for (const TopoDS_Wire& w : iter_wires(face)) {
        Entry e;
        e.wire = w;
        Points3 pts = _wire_ordered_points(w);
        if (pts.size() >= 3) {
            e.pts = std::move(pts);
            for (const Vec3& p : e.pts) e.pts2d.push_back(_to_frame(frame, p));
            e.area = std::abs(_signed_area_2d(e.pts2d));
        }
        entries.push_back(std::move(e));
    }
    std::vector<ClassifiedWire> out;
    if (entries.empty()) return out;
    if (entries.size() == 1) {
        out.push_back({entries[0].wire, entries[0].pts, false});
        return out;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.area > b.area; });
    const Points2& outer = entries[0].pts2d;
    out.push_back({entries[0].wire, entries[0].pts, false});
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The size test comes first because a wire without points has no centroid to test; it is
        // recorded as not inner.
        const bool inner = e.pts.size() >= 3 && _point_in_polygon(_polygon_centroid(e.pts2d), outer);
        out.push_back({e.wire, e.pts, inner});
    }
    return out;
}

std::vector<CircleLoop> detect_circle_loops(const std::vector<TopoDS_Face>& faces, double diag, double max_dev_ratio) {
    const double dev_tol_abs = std::max(diag * 1e-4, 1e-4);
    std::vector<CircleLoop> loops;
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const std::optional<FaceInfo> info = _face_info(faces[fi]);
        if (!info) continue;
        const FaceFrame frame = _face_frame(info->plane, info->n_eff);
        for (const ClassifiedWire& cw : _classify_wires(faces[fi], frame)) {
            if (static_cast<int>(cw.points.size()) < MIN_WIRE_POINTS) continue;
            Points2 pts2d;
            pts2d.reserve(cw.points.size());
            for (const Vec3& p : cw.points) pts2d.push_back(_to_frame(frame, p));
            const CircleFit fit = _fit_circle(pts2d);
            if (fit.radius <= 0.0) continue;
            // The absolute floor takes over for small circles: with diag = 100 it is 0.01, which
            // exceeds a ratio of 0.03 once the radius is below about 0.33.
            if (fit.deviation > std::max(max_dev_ratio * fit.radius, dev_tol_abs)) continue;
            // Rejects arcs that fit a circle well but do not go round it. A regular pentagon
            // leaves gaps of 72 degrees and passes; a half circle leaves 180 and fails.
            if (_angular_coverage(pts2d, fit.center) > MAX_ANGULAR_GAP) continue;
            CircleLoop loop;
            loop.face_index = static_cast<int>(fi);
            loop.wire = cw.wire;
            loop.center = frame.origin + fit.center.x() * frame.xdir + fit.center.y() * frame.ydir;
            loop.radius = fit.radius;
            loop.axis = info->n_eff;
            loop.is_inner = cw.is_inner;
            loops.push_back(loop);
        }
    }
    return loops;
}

std::vector<HolePair> pair_through_holes(const std::vector<CircleLoop>& loops, const std::vector<TopoDS_Face>&,
                                         double diag) {
    const double ptol = std::max(0.003 * diag, 0.1);
    std::vector<bool> used(loops.size(), false);
    std::vector<HolePair> pairs;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (used[i] || !loops[i].is_inner) continue;
        const CircleLoop& a = loops[i];
        for (std::size_t j = i + 1; j < loops.size(); ++j) {
            if (used[j] || !loops[j].is_inner) continue;
            const CircleLoop& b = loops[j];
            if (b.face_index == a.face_index) continue;
            if (a.axis.dot(b.axis) > -PAIR_PARALLEL_DOT) continue;
            if (std::abs(a.radius - b.radius) > ptol) continue;
            const Vec3 off = b.center - a.center;
            // Signed distance from A's plane to B's centre along A's normal. With A at z = 10
            // facing +z and B at z = 0 facing -z, d is -10, so the height is 10 and axis_dir is
            // (0,0,-1), from A towards B.
            const double d = off.dot(a.axis);
            // Loops in the same plane would give a hole of zero height.
            if (std::abs(d) < 1e-9) continue;
            if ((off - d * a.axis).norm() > ptol) continue;
            HolePair pair;
            pair.face_a = a.face_index;
            pair.loop_a = a;
            pair.face_b = b.face_index;
            pair.loop_b = b;
            pair.height = std::abs(d);
            pair.axis_dir = d > 0.0 ? a.axis : Vec3(-a.axis);
            pair.base_point = a.center;
            pairs.push_back(pair);
            // Both loops are now taken, and the break ends the search for A, so a loop belongs to
            // at most one pair.
            used[i] = true;
            used[j] = true;
            break;
        }
    }
    return pairs;
}

}  // namespace corvane
