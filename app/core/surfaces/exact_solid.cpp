#include "core/surfaces/exact_solid.h"

#include "core/convert/shape_check.h"
#include "core/brep/shape_volume.h"
#include "core/kernel_guard.h"
#include "core/surfaces/exact_faces.h"
#include "core/surfaces/region_topology.h"
#include "core/surfaces/surface_distance.h"
#include "mesh/mesh_measure.h"

#include <BRepCheck_Analyzer.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The volume between the triangles of curved faces and their surfaces,
// counted positive where the surface lies outside the material's triangles.
double chord_volume(const Mesh& mesh, const RegionTopology& topo, const Segmentation& seg) {
    double total = 0.0;
    for (std::size_t t = 0; t < mesh.faces.size(); ++t) {
        const RegionTopology::Face& face = topo.faces[topo.face_of_triangle[t]];
        if (face.triangle >= 0) continue;
        const FittedSurface& s = seg.regions[face.region].surface;
        if (s.kind == SurfaceKind::Plane || s.kind == SurfaceKind::Facets) continue;
        const Tri& tr = mesh.faces[t];
        const Vec3 &a = mesh.vertices[tr[0]], &b = mesh.vertices[tr[1]], &c = mesh.vertices[tr[2]];
        const Vec3 n2 = (b - a).cross(c - a);  // twice the area, outward
        const double area = 0.5 * n2.norm();
        if (!(area > 0.0)) continue;
        const Vec3 n = n2.normalized();
        double heights = 0.0;
        for (const Vec3& m : {Vec3(0.5 * (a + b)), Vec3(0.5 * (b + c)), Vec3(0.5 * (c + a))}) {
            const double cosine = n.dot(surface_normal(s, m));
            if (std::abs(cosine) < 1e-3) continue;
            // Along the outward normal, the surface lies -d / cosine away.
            heights += -surface_distance(s, m) / cosine;
        }
        total += area / 3.0 * heights;
    }
    return total;
}

// Curved regions with a deep chord (see deep_chord): the region holds
// triangles of another face whose corners happen to lie on the surface (the
// flat side of a box whose corners are rounded to one cylinder).
std::vector<int> regions_with_deep_chords(const Mesh& mesh, const Segmentation& seg) {
    std::vector<char> deep(seg.regions.size(), 0);
    for (std::size_t t = 0; t < mesh.faces.size(); ++t) {
        const int r = seg.region_of_face[t];
        if (deep[r]) continue;
        const FittedSurface& s = seg.regions[r].surface;
        if (s.kind == SurfaceKind::Plane || s.kind == SurfaceKind::Facets) continue;
        const Tri& tr = mesh.faces[t];
        for (int k = 0; k < 3; ++k) {
            if (deep_chord(s, mesh.vertices[tr[k]], mesh.vertices[tr[(k + 1) % 3]])) {
                deep[r] = 1;
                break;
            }
        }
    }
    std::vector<int> out;
    for (std::size_t r = 0; r < deep.size(); ++r)
        if (deep[r]) out.push_back(static_cast<int>(r));
    return out;
}

// What a face is built from: its region or triangle, and per edge (in order)
// the curve, its range and tolerance, the curve on this face, the vertices'
// places and tolerances. Curves kept from one round to the next are the same
// objects, so a face whose edges all come back unchanged has the signature it
// had (the surface follows from the region alone).
std::string face_signature(const TopoDS_Face& face, int region, int triangle) {
    std::string key;
    const auto put = [&key](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
    const auto put_d = [&](double d) { put(&d, sizeof d); };
    const int ids[3] = {region, triangle, static_cast<int>(face.Orientation())};
    put(ids, sizeof ids);
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
        double f = 0, l = 0;
        const Handle(Geom_Curve) c = BRep_Tool::Curve(e, f, l);
        const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(e, face, f, l);
        const void* ptrs[2] = {c.get(), pc.get()};
        put(ptrs, sizeof ptrs);
        put_d(f);
        put_d(l);
        put_d(BRep_Tool::Tolerance(e));
        const int o = static_cast<int>(e.Orientation());
        put(&o, sizeof o);
        for (TopExp_Explorer vx(e, TopAbs_VERTEX); vx.More(); vx.Next()) {
            const TopoDS_Vertex& v = TopoDS::Vertex(vx.Current());
            const gp_Pnt p = BRep_Tool::Pnt(v);
            put_d(p.X());
            put_d(p.Y());
            put_d(p.Z());
            put_d(BRep_Tool::Tolerance(v));
        }
    }
    return key;
}

}  // namespace

ExactSolid build_exact_solid(const Mesh& mesh, const std::vector<int>& partner, const Segmentation& seg) {
    if (seg.region_of_face.size() != mesh.faces.size() ||
        std::any_of(seg.region_of_face.begin(), seg.region_of_face.end(),
                    [&](int r) { return r < 0 || r >= static_cast<int>(seg.regions.size()); }))
        throw std::invalid_argument("segmentation does not label every triangle");
    ExactSolid out;
    const double scale = mesh_diagonal(mesh);
    out.mesh_volume = mesh_volume(mesh);
    std::vector<char> facet(seg.regions.size(), 0);
    for (int r : regions_with_deep_chords(mesh, seg)) {
        facet[r] = 1;
        ++out.demoted_regions;
        ++out.demotion_reasons["deep chords"];
    }
    // Each round takes at least one more region as facets; a region fails
    // for reasons of its own, so a few rounds settle it.
    constexpr int max_rounds = 8;
    ChainCurveCache curves;  // chains that come back keep their curves
    std::unordered_set<std::string> valid_faces;  // signatures of faces found valid
    std::unordered_set<int> straight_facets;       // facets whose sides along regions were made straight
    std::unordered_set<int> straight_regions;      // regions whose sides along facets were made straight
    std::vector<TopoDS_Shape> kept;  // earlier rounds' shapes: their curves' addresses stay taken
    for (int round = 0; round < max_rounds; ++round) {
        out.rounds = round + 1;
        auto t = Clock::now();
        const RegionTopology topo = region_topology(mesh, partner, seg, facet);
        out.topology_s += since(t);
        out.body_count = topo.body_count;

        t = Clock::now();
        ExactShells shells;
        if (const auto failure = guarded([&] { shells = build_exact_shells(mesh, topo, seg, scale, &curves); })) {
            out.failure = "kernel: " + failure->text;
            out.faces_s += since(t);
            return out;
        }
        out.faces_s += since(t);
        const auto demote = [&](const std::vector<int>& regions) {
            bool more = false;
            for (int r : regions)
                if (seg.regions[r].surface.kind != SurfaceKind::Facets && !facet[r]) {
                    facet[r] = 1;
                    ++out.demoted_regions;
                    more = true;
                }
            return more;
        };
        if (!shells.failed_regions.empty()) {
            for (std::size_t i = 0; i < shells.failed_regions.size(); ++i)
                if (!facet[shells.failed_regions[i]] &&
                    seg.regions[shells.failed_regions[i]].surface.kind != SurfaceKind::Facets)
                    ++out.demotion_reasons[shells.failure_reasons[i] ? shells.failure_reasons[i] : "?"];
            if (!demote(shells.failed_regions)) {
                out.failure = "faces";
                return out;
            }
            continue;
        }

        // One solid per shell, facing outwards.
        BRep_Builder bb;
        std::vector<TopoDS_Solid> solids;
        for (const TopoDS_Shape& sh : shells.shells) {
            TopoDS_Solid solid;
            bb.MakeSolid(solid);
            bb.Add(solid, sh);
            solids.push_back(solid);
        }
        const TopoDS_Shape shape = solids.size() == 1 ? TopoDS_Shape(solids[0]) : [&] {
            TopoDS_Compound comp;
            bb.MakeCompound(comp);
            for (const TopoDS_Solid& s : solids) bb.Add(comp, s);
            return TopoDS_Shape(comp);
        }();
        kept.push_back(shape);

        // The check, face by face: a face built exactly as one found valid in
        // an earlier round is not checked again. A face at fault first has
        // its sides along facets made straight (see blame); at fault again,
        // it is taken as facets, and a facet takes its curved neighbours
        // along (an arc of a cylinder may cross a thin facet's other sides).
        // Then the shells and solids; where only they fail, the whole
        // shape's check names the faces.
        t = Clock::now();
        std::vector<int> bad;
        bool straightened = false;  // this round's check made sides between facets and regions straight
        const auto blame = [&](std::size_t f, const std::string& fault) {
            const RegionTopology::Face& face = topo.faces[f];
            // A face at fault first has its sides shared with facets (one
            // mesh edge each, between a facet and a region) made straight:
            // the chord stays within the surface's sag of the edge, while an
            // arc through a thin facet's corners may cross its other sides
            // or the region's other edges. Only when it fails again is it
            // (or, for a facet, its neighbours) taken as facets.
            const bool is_facet = face.triangle >= 0;
            if (is_facet ? straight_facets.insert(face.triangle).second : straight_regions.insert(face.region).second) {
                bool made = false;
                for (const RegionTopology::Loop& loop : face.loops)
                    for (const auto& [chain, back] : loop.chains) {
                        const RegionTopology::Chain& ch = topo.chains[chain];
                        const RegionTopology::Face& other = topo.faces[back ? ch.left : ch.right];
                        if ((other.triangle >= 0) == is_facet || ch.vertices.size() != 2) continue;
                        if (curves.force_straight(ch.vertices[0], ch.vertices[1])) {
                            ++out.straight_edges;
                            made = true;
                        }
                    }
                straightened = straightened || made;
                if (made) return;
            }
            if (!is_facet) {
                if (!facet[face.region]) ++out.demotion_reasons[fault];
                bad.push_back(face.region);
                return;
            }
            for (const RegionTopology::Loop& loop : face.loops)
                for (const auto& [chain, back] : loop.chains) {
                    const RegionTopology::Chain& ch = topo.chains[chain];
                    const RegionTopology::Face& other = topo.faces[back ? ch.left : ch.right];
                    if (other.triangle < 0) {
                        if (!facet[other.region]) ++out.demotion_reasons["beside a facet: " + fault];
                        bad.push_back(other.region);
                    }
                }
        };
        bool valid = false;
        const auto check_failure = guarded([&] {
            bool faces_ok = true;
            std::vector<std::size_t> fresh;
            std::vector<std::string> keys;
            std::vector<TopoDS_Face> to_check;
            for (std::size_t f = 0; f < shells.faces.size(); ++f) {
                std::string key = face_signature(shells.faces[f], topo.faces[f].region, topo.faces[f].triangle);
                if (valid_faces.count(key)) continue;
                fresh.push_back(f);
                keys.push_back(std::move(key));
                to_check.push_back(shells.faces[f]);
            }
            const std::vector<char> verdicts = faces_valid_each(to_check);
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (verdicts[i]) {
                    valid_faces.insert(std::move(keys[i]));
                    continue;
                }
                faces_ok = false;
                const TopoDS_Face& face = shells.faces[fresh[i]];
                blame(fresh[i], "check: " + face_fault(BRepCheck_Analyzer(face), face));
            }
            if (!faces_ok) return;
            valid = shells_and_solids_valid(shape);
            if (valid) return;
            const BRepCheck_Analyzer analyzer(shape);
            valid = analyzer.IsValid() == Standard_True;
            for (std::size_t f = 0; f < shells.faces.size() && !valid; ++f)
                if (!analyzer.IsValid(shells.faces[f])) blame(f, "check: " + face_fault(analyzer, shells.faces[f]));
        });
        out.check_s += since(t);
        if (check_failure) valid = false;
        if (!valid) {
            if (!demote(bad) && !straightened) {
                out.failure = "validity";
                out.shape = shape;
                return out;
            }
            continue;
        }

        t = Clock::now();
        out.volume = 0.0;
        for (const TopoDS_Solid& solid : solids) {
            double v = 0.0;
            if (guarded([&] { v = _shape_volume(solid); })) {
                out.failure = "volume";
                return out;
            }
            out.volume += v;
        }
        out.volume_s += since(t);
        out.shape = shape;
        out.valid = true;
        out.solid_count = static_cast<long long>(solids.size());
        out.face_count = static_cast<long long>(shells.faces.size());
        out.max_edge_tolerance = shells.max_edge_tolerance;
        for (const RegionTopology::Face& f : topo.faces) {
            const SurfaceKind k = f.triangle >= 0 ? SurfaceKind::Plane : seg.regions[f.region].surface.kind;
            switch (k) {
                case SurfaceKind::Cylinder: ++out.cylinders; break;
                case SurfaceKind::Cone: ++out.cones; break;
                case SurfaceKind::Sphere: ++out.spheres; break;
                case SurfaceKind::Torus: ++out.tori; break;
                default: ++out.planes; break;
            }
        }
        out.chord_volume = chord_volume(mesh, topo, seg);
        if (out.mesh_volume != 0.0) {
            out.volume_delta_pct = (out.volume - out.mesh_volume) / out.mesh_volume * 100.0;
            out.volume_drift_pct = (out.volume - out.mesh_volume - out.chord_volume) / out.mesh_volume * 100.0;
        }
        return out;
    }
    out.failure = "rounds";
    return out;
}

}  // namespace corvane
