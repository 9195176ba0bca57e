/*
 * Sorts and rebuilds edges around a cylinder: it keys them by position, tests them against a
 * cylinder band, makes arcs from three points and joins edges into wires and a trimmed lateral
 * face. Angles and arcs are measured in one frame derived from the axis direction alone, so they
 * agree between calls. Wires come either from adding edges just as given, or from chaining them
 * end to end by position, which throws when no edge fits.
 */
#include "core/features/arc_wire.h"

#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/kernel_guard.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Builder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <ShapeExtend_WireData.hxx>
#include <ShapeFix_Wire.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>

#include <cmath>
#include <list>
#include <stdexcept>

namespace corvane {

namespace {

constexpr double RAD_TO_DEG = 180.0 / 3.14159265358979323846;

std::array<double, 3> rounded(const Vec3& p) {
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = std::nearbyint(p[i] * 1e5) / 1e5 + 0.0;  // -0 -> +0
    return out;
}

}  // namespace

// Swaps the ends of a reversed edge, so that second is where travel leaves it; _wire_chain takes
// its tail from that.
std::pair<Vec3, Vec3> _edge_travel_ends(const TopoDS_Edge& edge) {
    const auto [first, last] = _edge_endpoints(edge);
    if (edge.Orientation() == TopAbs_REVERSED) return {last, first};
    return {first, last};
}

// The smaller rounded end goes first, so both directions of an edge give one key. Ends are
// compared on a 1e-5 grid: 0.000014 and 0.000016 are close but round to different cells.
PositionEdgeKey _position_edge_key(const Vec3& p, const Vec3& q) {
    const std::array<double, 3> a = rounded(p);
    const std::array<double, 3> b = rounded(q);
    return b < a ? PositionEdgeKey{b, a} : PositionEdgeKey{a, b};
}

bool _edge_on_cylinder(const TopoDS_Edge& edge, const CylinderBand& band, double h) {
    const auto [p1, p2] = _edge_endpoints(edge);
    const double half = h / 2.0 + band.width;
    // The third point is the middle of the chord, not of the curve, so on a wide arc it lies well
    // inside the radius.
    for (const Vec3& p : {p1, p2, Vec3(0.5 * (p1 + p2))})
        if (!band.holds(p, -half, half)) return false;
    return true;
}

// Moves a flagged run that wraps past the end into one piece: flags 1,0,1,1 start at index 1 and
// become 0,1,1,1, with the edges turned alike. If all are set there is no gap to start from, and
// the input is returned.
std::pair<std::vector<TopoDS_Edge>, std::vector<bool>> _rotate_to_open(const std::vector<TopoDS_Edge>& edges,
                                                                       const std::vector<bool>& flags) {
    if (flags.empty() || !flags.front() || !flags.back()) return {edges, flags};
    std::size_t start = 0;
    while (start < flags.size() && flags[start]) ++start;
    if (start == flags.size()) return {edges, flags};
    std::vector<TopoDS_Edge> e;
    std::vector<bool> f;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::size_t j = (start + i) % flags.size();
        if (j < edges.size()) e.push_back(edges[j]);
        f.push_back(flags[j]);
    }
    return {e, f};
}

// Needs a unit d0. The 0.9 limit keeps the helper axis away from d0, so the projected vector is
// never near zero length when normalized.
std::pair<Vec3, Vec3> _circle_frame(const Vec3& d0) {
    const Vec3 t = std::abs(d0.x()) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 u1 = (t - d0 * t.dot(d0)).normalized();
    return {u1, d0.cross(u1)};
}

// Gives degrees from -180 to 180; the axial part of p is dropped first, so height does not matter.
double _angle_on_circle(const Vec3& p, const Vec3& c0, const Vec3& d0) {
    const Vec3 rel = p - c0;
    const Vec3 q = rel - rel.dot(d0) * d0;
    const auto [u1, u2] = _circle_frame(d0);
    return std::atan2(q.dot(u2), q.dot(u1)) * RAD_TO_DEG;
}

TopoDS_Edge _arc_edge(const Vec3& c0, const Vec3& d0, double r0, const Vec3& p1, const Vec3& pm, const Vec3& p2,
                      const TopoDS_Vertex& v1, const TopoDS_Vertex& v2) {
    const Vec3 rel = pm - c0;
    const double axial = rel.dot(d0);
    const Vec3 q = rel - axial * d0;
    const auto [u1, u2] = _circle_frame(d0);
    const double alpha = std::atan2(q.dot(u2), q.dot(u1));
    // Moves the middle point to radius r0 at its own angle and height, while p1 and p2 are used as
    // given.
    const Vec3 pm_on = c0 + r0 * std::cos(alpha) * u1 + r0 * std::sin(alpha) * u2 + axial * d0;
    const Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(to_pnt(p1), to_pnt(pm_on), to_pnt(p2)).Value();
    // Without both vertices the maker creates its own, so the edge shares none with its
    // neighbours.
    if (v1.IsNull() || v2.IsNull()) return BRepBuilderAPI_MakeEdge(arc).Edge();
    return BRepBuilderAPI_MakeEdge(arc, v1, v2).Edge();
}

TopoDS_Wire _raw_wire(const std::vector<TopoDS_Edge>& edges) {
    BRep_Builder builder;
    TopoDS_Wire wire;
    builder.MakeWire(wire);
    for (const TopoDS_Edge& e : edges) builder.Add(wire, e);
    return wire;
}

// Falls back to the wire passed in when the guarded repair reports a failure or yields a null
// wire.
TopoDS_Wire _fix_wire(const TopoDS_Wire& wire, double precision) {
    TopoDS_Wire out;
    if (guarded([&] {
            ShapeFix_Wire fixer;
            fixer.Load(wire);
            fixer.SetPrecision(precision);
            fixer.FixConnected();
            out = fixer.Wire();
        }))
        return wire;
    return out.IsNull() ? wire : out;
}

TopoDS_Wire _wire_chain(const std::vector<TopoDS_Edge>& edges) {
    constexpr double MATCH = 0.05;
    if (edges.empty()) throw std::runtime_error("wire 链接失败：剩余边无法衔接");
    BRepBuilderAPI_MakeWire maker(edges.front());
    Vec3 tail = _edge_travel_ends(edges.front()).second;
    std::list<TopoDS_Edge> rest(std::next(edges.begin()), edges.end());
    while (!rest.empty()) {
        bool found = false;
        for (auto it = rest.begin(); it != rest.end(); ++it) {
            const auto [u, v] = _edge_travel_ends(*it);
            // The first edge in list order within 0.05 model units of the tail wins, tried
            // forwards before reversed. The tail then moves to that edge's own far end, so small
            // gaps do not add up.
            if ((u - tail).norm() < MATCH) {
                maker.Add(*it);
                tail = v;
            } else if ((v - tail).norm() < MATCH) {
                maker.Add(TopoDS::Edge(it->Reversed()));
                tail = u;
            } else {
                continue;
            }
            rest.erase(it);
            found = true;
            break;
        }
        if (!found) throw std::runtime_error("wire 链接失败：剩余边无法衔接");
    }
    return maker.Wire();
}

TopoDS_Face _make_partial_lateral(const Vec3& c0, const Vec3& d0, double r0, const TopoDS_Edge& arc_a,
                                  const TopoDS_Edge& arc_b, const TopoDS_Edge& s1, const TopoDS_Edge& s2) {
    const gp_Ax3 frame(gp_Ax2(to_pnt(c0), to_dir(d0)));
    const Handle(Geom_CylindricalSurface) surface = new Geom_CylindricalSurface(frame, r0);
    // The direction of arc_a sets that of the loop; the chain reverses the other three where
    // needed.
    const TopoDS_Wire wire = _wire_chain({arc_a, s1, arc_b, s2});
    return BRepBuilderAPI_MakeFace(surface, wire, true).Face();
}

}  // namespace corvane
