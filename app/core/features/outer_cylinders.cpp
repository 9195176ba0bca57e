#include "core/features/outer_cylinders.h"

#include "core/features/arc_wire.h"
#include "core/brep/brep_walk.h"
#include "core/features/cylinder_band.h"
#include "core/features/cylinder_parts.h"
#include "core/features/hole_acceptance.h"
#include "core/features/hole_assembly.h"
#include "core/features/shape_validity.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <ShapeFix_Edge.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace corvane {

namespace {

// The region's cylinder: its band, and a window of heights h about the
// region's centre (band.c0).
struct Cylinder {
    CylinderBand band;
    double h = 0.0;

    // Within the band and inside the window, widened by the band.
    bool holds(const Vec3& p) const {
        const double half = h / 2.0 + band.width;
        return band.holds(p, -half, half);
    }

    // Box around the window: no point outside it can pass `holds`.
    Bnd_Box window_box() const {
        const double half = h / 2.0 + band.width;
        return _cylinder_window(band.c0, band.d0, band.r0 + band.width, -half, half);
    }
};

struct MouthWire {
    TopoDS_Wire wire;
    std::vector<TopoDS_Edge> edges;  // in wire order
    std::vector<bool> flags;         // edge lies on the cylinder
};

struct FullMouth {
    int face;
    TopoDS_Wire wire;
    double t_plane;
};

struct ArcRun {
    int face;
    TopoDS_Wire wire;
    std::size_t partial;  // the partial wire holding the run's placeholder
    std::size_t slot;     // the placeholder's position in that wire's items
    Vec3 p1, p2, pm;
    TopoDS_Vertex v1, v2;  // the solid's vertices at p1 and p2
};

struct PartialWire {
    int face;
    TopoDS_Wire wire;
    std::vector<std::optional<TopoDS_Edge>> items;  // edges, and empty placeholders for arcs
};

// Every edge occurrence of the faces the window box can reach, in the order
// _iter_edges of the whole shape meets them, keyed by its end points; the
// first edge for a key wins. An edge whose key can match a point of the window
// bounds only faces inside that box, so the faces left out change no lookup.
std::map<PositionEdgeKey, TopoDS_Edge> edge_index(const std::vector<TopoDS_Face>& faces, const std::vector<int>& near) {
    std::map<PositionEdgeKey, TopoDS_Edge> index;
    for (int idx : near)
        for (const TopoDS_Edge& e : iter_edges(faces[static_cast<std::size_t>(idx)])) {
            const auto [p, q] = _edge_endpoints(e);
            index.emplace(_position_edge_key(p, q), e);
        }
    return index;
}

// The 2-D curves a trimmed cylindrical face needs on its surface, added to
// its edges as healing the solid would add them; planar and primitive faces
// have theirs already. The rest of the solid is left alone.
void add_surface_curves(const TopoDS_Face& face, double precision) {
    ShapeFix_Edge fix;
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
        fix.FixAddPCurve(e, face, false, precision);
        fix.FixSameParameter(e);
    }
}

Vec3 area_centroid(const TopoDS_Face& face) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props);
    return to_vec3(props.CentreOfMass());
}

}  // namespace

RegionRebuild _apply_one_region(const TopoDS_Shape& shape, const CylinderRegion& region, double tol) {
    return _apply_one_region(SolidFaces(shape), region, tol);
}

RegionRebuild _apply_one_region(const SolidFaces& current, const CylinderRegion& region, double tol) {
    const Cylinder cyl{CylinderBand(region.center, region.axis, region.radius, tol, WALL_BAND),
                       std::max(region.height, 1e-6)};
    const double fix_prec = std::max(4.0 * tol, 0.05);
    const Vec3& c0 = cyl.band.c0;
    const Vec3& d0 = cyl.band.d0;
    const double r0 = cyl.band.r0;

    const std::vector<TopoDS_Face>& faces = current.faces();

    // Classify the faces near the cylinder: wall facets and mouth wires.
    const std::vector<int> near = current.faces_near(cyl.window_box());
    DropSet walls;
    std::map<int, std::vector<MouthWire>> mouths;
    std::map<int, double> t_plane;
    for (const int idx : near) {
        const TopoDS_Face& face = faces[static_cast<std::size_t>(idx)];
        const std::optional<FaceInfo> info = _face_info(face);
        if (!info) continue;
        const std::vector<TopoDS_Wire> wires = iter_wires(face);
        if (wires.empty()) continue;

        bool on_cylinder = true;
        for (const TopoDS_Wire& w : wires) {
            for (const Vec3& p : _wire_points(w))
                if (!cyl.holds(p)) {
                    on_cylinder = false;
                    break;
                }
            if (!on_cylinder) break;
        }
        if (on_cylinder) {
            const double a = std::abs(info->n_eff.dot(d0));
            if (a < 0.5 && cyl.holds(area_centroid(face))) {
                walls.insert(idx);
                continue;
            }
            if (a < 0.9) continue;
        }

        for (const TopoDS_Wire& w : wires) {
            MouthWire mw{w, _ordered_wire_edges(w), {}};
            if (mw.edges.empty()) continue;
            int on = 0;
            for (const TopoDS_Edge& e : mw.edges) {
                const bool f = _edge_on_cylinder(e, cyl.band, cyl.h);
                mw.flags.push_back(f);
                on += f ? 1 : 0;
            }
            if (on >= 3) mouths[idx].push_back(std::move(mw));
        }
        if (mouths.count(idx)) t_plane[idx] = (to_vec3(info->plane.Location()) - c0).dot(d0);
    }
    if (walls.empty() || mouths.empty()) return {};

    // Split every mouth wire into a full circle or runs of arcs.
    std::vector<FullMouth> full;
    std::vector<ArcRun> runs;
    std::vector<PartialWire> partials;
    for (const auto& [idx, records] : mouths) {
        for (const MouthWire& rec : records) {
            const auto [edges, flags] = _rotate_to_open(rec.edges, rec.flags);
            const std::size_t total = edges.size();
            if (std::all_of(flags.begin(), flags.end(), [](bool f) { return f; })) {
                full.push_back({idx, rec.wire, t_plane[idx]});
                continue;
            }
            PartialWire pw{idx, rec.wire, {}};
            std::vector<ArcRun> found;
            std::size_t i = 0;
            while (i < total) {
                if (!flags[i]) {
                    pw.items.emplace_back(edges[i]);
                    ++i;
                    continue;
                }
                std::size_t t = i;
                while (t + 1 < total && flags[t + 1]) ++t;
                const std::size_t len = t - i + 1;
                if (len >= 3) {
                    // The run's ends as the wire travels them.
                    ArcRun run{idx,
                               rec.wire,
                               partials.size(),
                               pw.items.size(),
                               _edge_travel_ends(edges[i]).first,
                               _edge_travel_ends(edges[t]).second,
                               _edge_travel_ends(edges[i + len / 2]).first,
                               TopExp::FirstVertex(edges[i], true),
                               TopExp::LastVertex(edges[t], true)};
                    pw.items.emplace_back(std::nullopt);
                    found.push_back(run);
                } else {
                    for (std::size_t j = i; j <= t; ++j) pw.items.emplace_back(edges[j]);
                }
                i = t + 1;
            }
            if (!found.empty()) {
                partials.push_back(std::move(pw));
                runs.insert(runs.end(), found.begin(), found.end());
            }
        }
    }

    ReplacementMap replacements;
    std::vector<TopoDS_Face> laterals;
    if (!runs.empty() && full.empty()) {
        if (runs.size() % 2 != 0) return {};
        auto axial = [&](const Vec3& p) { return (p - c0).dot(d0); };
        std::stable_sort(runs.begin(), runs.end(),
                         [&](const ArcRun& a, const ArcRun& b) { return axial(a.p1) < axial(b.p1); });
        std::optional<std::map<PositionEdgeKey, TopoDS_Edge>> edges_by_key;
        for (std::size_t k = 0; k + 1 < runs.size(); k += 2) {
            const ArcRun& A = runs[k];
            const ArcRun& B = runs[k + 1];
            if (std::abs(axial(A.p1) - axial(B.p1)) < 1e-9) return {};
            auto theta = [&](const Vec3& p) { return _angle_on_circle(p, c0, d0); };
            const double direct = std::abs(theta(A.p1) - theta(B.p1)) + std::abs(theta(A.p2) - theta(B.p2));
            const double crossed = std::abs(theta(A.p1) - theta(B.p2)) + std::abs(theta(A.p2) - theta(B.p1));
            const Vec3& q1 = direct <= crossed ? B.p1 : B.p2;
            const Vec3& q2 = direct <= crossed ? B.p2 : B.p1;
            if (!edges_by_key) edges_by_key = edge_index(faces, near);
            const auto s1 = edges_by_key->find(_position_edge_key(A.p1, q1));
            const auto s2 = edges_by_key->find(_position_edge_key(A.p2, q2));
                    if (s1 == edges_by_key->end() || s2 == edges_by_key->end()) return {};
            // The arcs end on the solid's vertices, so that they, the straight
            // edges and the mouth wires meet as one closed shell.
            const TopoDS_Edge arc_a = _arc_edge(c0, d0, r0, A.p1, A.pm, A.p2, A.v1, A.v2);
            const TopoDS_Edge arc_b = _arc_edge(c0, d0, r0, B.p1, B.pm, B.p2, B.v1, B.v2);
            partials[A.partial].items[A.slot] = arc_a;
            partials[B.partial].items[B.slot] = arc_b;
            laterals.push_back(_make_partial_lateral(c0, d0, r0, arc_a, arc_b, s1->second, s2->second));
            add_surface_curves(laterals.back(), fix_prec);
        }
        for (const PartialWire& pw : partials) {
            std::vector<TopoDS_Edge> items;
            for (const std::optional<TopoDS_Edge>& item : pw.items) {
                if (!item) return {};
                items.push_back(*item);
            }
            replacements[pw.face].emplace_back(pw.wire, _fix_wire(_raw_wire(items), fix_prec));
        }
    } else if (!full.empty() && runs.empty()) {
        std::vector<double> ts;
        for (const FullMouth& m : full) ts.push_back(m.t_plane);
        std::sort(ts.begin(), ts.end());
        if (ts.size() < 2 || ts.back() - ts.front() < 1e-9) return {};
        const CylinderParts parts = _cylinder_parts(c0 + ts.front() * d0, d0, r0, ts.back() - ts.front());
        laterals.push_back(parts.lateral);
        // Circle edges by the height of their centre, rounded to 6 decimals;
        // a later edge at an equal height replaces the earlier one.
        std::vector<std::pair<double, TopoDS_Edge>> circles;
        for (const TopoDS_Edge& e : parts.circles) {
            const double t = std::nearbyint((to_vec3(BRepAdaptor_Curve(e).Circle().Location()) - c0).dot(d0) * 1e6) / 1e6;
            const auto same = std::find_if(circles.begin(), circles.end(), [&](const auto& c) { return c.first == t; });
            if (same != circles.end())
                same->second = e;
            else
                circles.emplace_back(t, e);
        }
        for (const FullMouth& m : full) {
            const auto nearest = std::min_element(circles.begin(), circles.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.first - m.t_plane) < std::abs(b.first - m.t_plane);
            });
            replacements[m.face].emplace_back(m.wire, BRepBuilderAPI_MakeWire(nearest->second).Wire());
        }
    } else {
        return {};
    }

    RegionRebuild out;
    out.built = _assemble_candidate(current, replacements, walls, laterals);
    out.notes.push_back("移除 " + std::to_string(walls.size()) + " 个旧柱壁面，重建为真圆柱面");
    return out;
}

namespace {

// Each region may move the volume by 1 % of the volume after the regions
// accepted before it.
class MovingGate : public VolumeGate {
public:
    explicit MovingGate(double v0) : v0_(v0), v_(v0) {}
    void reset() override { v_ = v0_; }
    double reference() const override { return v_; }
    bool admits(double v) const override { return !(std::abs(v - v_) > 0.01 * std::max(v_, 1e-9)); }
    void accept(double v) override { v_ = v; }

private:
    double v0_, v_;
};

}  // namespace

ReplacerResult replace_outer_cylinders(const TopoDS_Shape& shape, const std::vector<CylinderRegion>& regions,
                                       double tol, const ProgressCb& progress) {
    ReplacerResult res;
    res.shape = shape;
    MovingGate gate(_shape_volume(shape));
    const int n = static_cast<int>(regions.size());
    std::vector<std::vector<std::string>> notes(regions.size());
    const HolePass pass = _accept_one_by_one(
        shape, tol, n, gate,
        [&](const SolidFaces& current, int k) -> Candidate {
            RegionRebuild r = _apply_one_region(current, regions[static_cast<std::size_t>(k)], tol);
            notes[static_cast<std::size_t>(k)] = std::move(r.notes);
            return r.built;
        },
        [&](int k) {
            if (progress) progress(10 * ((8 * k) / std::max(n, 1)), "外圆柱特征识别…");
        });
    for (int k : pass.accepted) {
        const std::vector<std::string>& nk = notes[static_cast<std::size_t>(k)];
        res.notes.insert(res.notes.end(), nk.begin(), nk.end());
    }
    for (std::string& note : _multiple_edge_notes(pass, "外圆柱")) res.notes.push_back(std::move(note));
    res.count = pass.applied;
    if (pass.applied > 0) res.shape = pass.shape;
    res.checked_valid = pass.applied > 0 && pass.checked_valid;
    return res;
}

}  // namespace corvane
