#include "core/convert/mesh_to_solid.h"

#include "core/convert/facet_geometry.h"
#include "core/convert/local_sewing.h"
#include "core/convert/region_faces.h"
#include "core/convert/shape_check.h"
#include "core/features/shape_validity.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/repair.h"
#include "core/text_format.h"
#include "mesh/coplanar_faces.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"
#include "mesh/radial_pairing.h"
#include "mesh/union_find.h"
#include "mesh/vertex_snap.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace corvane {

const std::map<std::string, std::vector<double>> TOLERANCE_PRESETS = {
    {"fine", {2e-05, 0.0001, 0.0005}},
    {"standard", {0.0001, 0.0005, 0.002, 0.01}},
    {"coarse", {0.001, 0.005, 0.02, 0.05}},
};

const std::vector<double>& tolerance_ladder(const std::string& mode) {
    auto it = TOLERANCE_PRESETS.find(mode);
    return it != TOLERANCE_PRESETS.end() ? it->second : TOLERANCE_PRESETS.at("standard");
}

namespace {

void report(const PercentCb& cb, int pct) {
    if (cb) cb(pct);
}

// Progress schedule shared by both face builders: about 20 reports from 10
// up to at most 79.
struct FaceProgress {
    const PercentCb& cb;
    std::size_t total, every;
    FaceProgress(const PercentCb& c, std::size_t n) : cb(c), total(n), every(std::max<std::size_t>(1, n / 20)) {}
    void at(std::size_t i) const {
        if (cb && i % every == 0) cb(10 + static_cast<int>(70 * i / total));
    }
};

long long count_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    long long n = 0;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) ++n;
    return n;
}

// Faces on shared vertices and edges, following a half-edge pairing: a
// paired half-edge shares one edge with its partner (reversed), an unpaired
// one gets an edge of its own (a free edge until sewing joins it). Every body
// (faces connected through pairs) has its own vertices, so bodies that touch
// along an edge or at a vertex share nothing. Bodies of two or more faces
// become shells (closed when none of their half-edges is unpaired); a body of
// one unpaired face stays a bare face, as sewing would leave it. `faces`
// receives the face of every triangle, in face order.
TopoDS_Shape build_shared_topology(const Mesh& mesh, const std::vector<int>& partner, const PercentCb& progress,
                                   std::vector<TopoDS_Face>* faces = nullptr) {
    BRep_Builder bb;
    const int nf = static_cast<int>(mesh.faces.size());
    UnionFind bodies(mesh.faces.size());
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] >= 0) bodies.unite(static_cast<int>(h / 3), partner[h] / 3);
    std::vector<int> body_of(nf), body_faces;
    std::vector<int> body_id(nf, -1);
    int n_bodies = 0;
    for (int f = 0; f < nf; ++f) {
        const int root = bodies.find(f);
        if (body_id[root] < 0) {
            body_id[root] = n_bodies++;
            body_faces.push_back(0);
        }
        body_of[f] = body_id[root];
        ++body_faces[body_of[f]];
    }

    // One vertex per (body, mesh vertex): the first body to use a mesh vertex
    // keeps it in a plain array, later bodies go through a map.
    std::vector<gp_Pnt> pts(mesh.vertices.size());
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
        pts[v] = gp_Pnt(mesh.vertices[v].x(), mesh.vertices[v].y(), mesh.vertices[v].z());
    std::vector<TopoDS_Vertex> verts(mesh.vertices.size());
    std::vector<int> vert_body(mesh.vertices.size(), -1);
    std::unordered_map<std::uint64_t, TopoDS_Vertex> other_verts;
    auto vertex_of = [&](int v, int body) -> const TopoDS_Vertex& {
        if (vert_body[v] < 0) {
            vert_body[v] = body;
            bb.MakeVertex(verts[v], pts[v], Precision::Confusion());
        }
        if (vert_body[v] == body) return verts[v];
        TopoDS_Vertex& extra = other_verts[(static_cast<std::uint64_t>(body) << 32) | static_cast<std::uint32_t>(v)];
        if (extra.IsNull()) bb.MakeVertex(extra, pts[v], Precision::Confusion());
        return extra;
    };

    std::vector<TopoDS_Shell> shells(n_bodies);
    for (int b = 0; b < n_bodies; ++b)
        if (body_faces[b] > 1) bb.MakeShell(shells[b]);
    std::vector<char> body_open(n_bodies, 0);
    std::vector<TopoDS_Face> made(faces ? nf : 0);
    std::vector<TopoDS_Edge> edge_of(partner.size());
    std::vector<TopoDS_Face> lone;

    const FaceProgress fp(progress, mesh.faces.size());
    for (int f = 0; f < nf; ++f) {
        fp.at(static_cast<std::size_t>(f));
        const Tri& t = mesh.faces[f];
        const int body = body_of[f];
        TopoDS_Wire w;
        bb.MakeWire(w);
        for (int k = 0; k < 3; ++k) {
            const int h = 3 * f + k, p = partner[h];
            if (p >= 0 && p < h) {
                // The partner's edge runs the other way.
                edge_of[h] = TopoDS::Edge(edge_of[p].Reversed());
            } else {
                const int a = t[k], b = t[(k + 1) % 3];
                edge_of[h] = segment_edge(bb, vertex_of(a, body), vertex_of(b, body), pts[a], pts[b]);
                if (p < 0) body_open[body] = 1;
            }
            bb.Add(w, edge_of[h]);
        }
        w.Closed(Standard_True);
        TopoDS_Face face;
        bb.MakeFace(face, new Geom_Plane(triangle_plane(pts[t[0]], pts[t[1]], pts[t[2]])), Precision::Confusion());
        bb.Add(face, w);
        if (faces) made[f] = face;
        if (body_faces[body] > 1)
            bb.Add(shells[body], face);
        else
            lone.push_back(face);  // kept bare (see above)
    }
    TopoDS_Compound c;
    bb.MakeCompound(c);
    int shell_count = 0;
    TopoDS_Shape only;
    for (int b = 0; b < n_bodies; ++b)
        if (body_faces[b] > 1) {
            shells[b].Closed(!body_open[b]);
            bb.Add(c, shells[b]);
            only = shells[b];
            ++shell_count;
        }
    for (const TopoDS_Face& face : lone) bb.Add(c, face);
    if (faces) *faces = std::move(made);
    if (shell_count == 1 && lone.empty()) return only;
    return c;
}

struct EdgeCounts {
    long long free_edges = 0, multiple_edges = 0;
};

// Regroups the faces of a sewn shape into shells of edge-connected faces
// (closed when no edge of the shell has a single face) and counts its free
// and multiple edges. Faces keep their orientation; a face without any
// neighbour stays bare. Linear in the faces and edges of the shape.
TopoDS_Shape regroup_shells(const TopoDS_Shape& shape, EdgeCounts& counts) {
    TopTools_IndexedMapOfShape face_index;
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
        if (face_index.Add(ex.Current()) > static_cast<int>(faces.size())) faces.push_back(TopoDS::Face(ex.Current()));
    TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
    UnionFind groups(faces.size());
    std::vector<char> open(faces.size(), 0);
    counts = {};
    for (int i = 1; i <= edge_faces.Extent(); ++i) {
        const TopTools_ListOfShape& users = edge_faces(i);
        if (BRep_Tool::Degenerated(TopoDS::Edge(edge_faces.FindKey(i)))) continue;
        // The same face may be listed twice (a seam); count distinct faces.
        std::vector<int> ids;
        for (TopTools_ListIteratorOfListOfShape it(users); it.More(); it.Next()) {
            const int id = face_index.FindIndex(it.Value()) - 1;
            if (id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        if (ids.size() == 1) {
            ++counts.free_edges;
            open[ids[0]] = 1;
        } else if (ids.size() > 2) {
            ++counts.multiple_edges;
        }
        for (std::size_t k = 1; k < ids.size(); ++k) groups.unite(ids[0], ids[k]);
    }
    BRep_Builder bb;
    std::vector<int> size(faces.size(), 0);
    std::vector<char> group_open(faces.size(), 0);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int r = groups.find(static_cast<int>(i));
        ++size[r];
        if (open[i]) group_open[r] = 1;
    }
    std::vector<TopoDS_Shell> shells(faces.size());
    TopoDS_Compound c;
    bb.MakeCompound(c);
    std::vector<int> order;  // roots in order of their first face
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int r = groups.find(static_cast<int>(i));
        if (size[r] == 1) continue;
        if (shells[r].IsNull()) {
            bb.MakeShell(shells[r]);
            order.push_back(r);
        }
        bb.Add(shells[r], faces[i]);
    }
    for (int r : order) {
        shells[r].Closed(!group_open[r]);
        bb.Add(c, shells[r]);
    }
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (size[groups.find(static_cast<int>(i))] == 1) bb.Add(c, faces[i]);
    if (order.size() == 1 && static_cast<std::size_t>(size[order[0]]) == faces.size()) return shells[order[0]];
    return c;
}

// Per vertex: it ends an unpaired half-edge.
std::vector<char> gap_vertices(const Mesh& mesh, const std::vector<int>& partner) {
    std::vector<char> on_gap(mesh.vertices.size(), 0);
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] < 0) {
            const Tri& t = mesh.faces[h / 3];
            on_gap[t[h % 3]] = on_gap[t[(h % 3 + 1) % 3]] = 1;
        }
    return on_gap;
}

// Faces to hand to sewing: those with a vertex on an unpaired half-edge (the
// ring around every hole, loose faces included), in breadth-first order over
// the faces' shared edges in the welded mesh, so that sewing's shell
// assembly grows one connected piece at a time.
std::vector<int> sewing_ring(const Mesh& mesh, const std::vector<int>& partner) {
    const std::vector<char> on_gap = gap_vertices(mesh, partner);
    const int nf = static_cast<int>(mesh.faces.size());
    std::vector<char> in_ring(nf, 0);
    for (int f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        in_ring[f] = on_gap[t[0]] || on_gap[t[1]] || on_gap[t[2]];
    }
    // Neighbours through coincident edges: the welded copy sees edges that
    // unwelded triangles share only by position.
    const Mesh welded = merge_vertices(mesh);
    const EdgeGroups groups = group_half_edges(welded);
    std::vector<int> edge_of_half(partner.size());
    for (std::size_t e = 0; e < groups.edge_count(); ++e)
        for (int i = groups.start[e]; i < groups.start[e + 1]; ++i) edge_of_half[groups.half_edges[i]] = static_cast<int>(e);
    std::vector<int> order;
    std::vector<char> seen(nf, 0);
    for (int seed = 0; seed < nf; ++seed) {
        if (!in_ring[seed] || seen[seed]) continue;
        seen[seed] = 1;
        const std::size_t begin = order.size();
        order.push_back(seed);
        for (std::size_t q = begin; q < order.size(); ++q) {
            const int f = order[q];
            for (int k = 0; k < 3; ++k) {
                const int e = edge_of_half[3 * f + k];
                for (int i = groups.start[e]; i < groups.start[e + 1]; ++i) {
                    const int g = groups.half_edges[i] / 3;
                    if (in_ring[g] && !seen[g]) {
                        seen[g] = 1;
                        order.push_back(g);
                    }
                }
            }
        }
    }
    return order;
}

// The mesh with the vertices of unpaired half-edges snapped together where
// closer than `distance` (mesh/vertex_snap.h), or nothing when none are.
std::optional<Mesh> snap_near_gaps(const Mesh& mesh, const std::vector<int>& partner, double distance) {
    const std::vector<char> on_gap = gap_vertices(mesh, partner);
    const std::vector<int> target = close_vertex_groups(mesh.vertices, distance, on_gap);
    for (std::size_t v = 0; v < target.size(); ++v)
        if (target[v] != static_cast<int>(v)) return snap_vertices(mesh, target);
    return std::nullopt;
}

}  // namespace

std::size_t keep_sewing_attempt(const std::vector<long long>& counts) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i == 0 || counts[i] < counts[kept]) kept = i;
        if (counts[i] == 0) return i;
    }
    return kept;
}

std::vector<TopoDS_Shape> _find_shapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    std::vector<TopoDS_Shape> out;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) out.push_back(ex.Current());
    return out;
}

TopoDS_Compound _build_planar_faces(const Mesh& mesh, const PercentCb& progress) {
    BRep_Builder bb;
    TopoDS_Compound comp;
    bb.MakeCompound(comp);
    std::vector<gp_Pnt> pts;
    pts.reserve(mesh.vertices.size());
    for (const Vec3& v : mesh.vertices) pts.emplace_back(v.x(), v.y(), v.z());
    const FaceProgress fp(progress, mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        fp.at(i);
        const Tri& t = mesh.faces[i];
        BRepBuilderAPI_MakePolygon poly(pts[t[0]], pts[t[1]], pts[t[2]], Standard_True);
        BRepBuilderAPI_MakeFace mf(triangle_plane(pts[t[0]], pts[t[1]], pts[t[2]]), poly.Wire(), Standard_True);
        bb.Add(comp, mf.Face());  // Face() raises StdFail_NotDone when the kernel could not build it
    }
    return comp;
}

SewAttempt _sew(const TopoDS_Shape& faces, double tolerance) {
    BRepBuilderAPI_Sewing sewing(tolerance, Standard_True, Standard_True, Standard_True, Standard_False);
    sewing.Load(faces);
    sewing.Perform();
    return {sewing.SewedShape(), sewing.NbFreeEdges(), sewing.NbMultipleEdges()};
}

std::int64_t sewing_search_budget(std::size_t ring_faces) {
    return SEWING_SEARCH_BASE + SEWING_SEARCH_PER_FACE * static_cast<std::int64_t>(ring_faces);
}

TopTools_MapOfShape edges_shared_outside(const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                                         const std::vector<int>& partner) {
    std::vector<char> in_ring(faces.size(), 0);
    for (int f : ring) in_ring[f] = 1;
    TopTools_MapOfShape outside, shared;
    for (int f : ring)
        for (int k = 0; k < 3; ++k) {
            const int p = partner[3 * f + k];
            if (p < 0 || in_ring[p / 3]) continue;
            for (TopExp_Explorer ex(faces[p / 3], TopAbs_EDGE); ex.More(); ex.Next()) outside.Add(ex.Current());
        }
    for (int f : ring)
        for (TopExp_Explorer ex(faces[f], TopAbs_EDGE); ex.More(); ex.Next())
            if (outside.Contains(ex.Current())) shared.Add(ex.Current());
    return shared;
}

SewAttempt _sew_locally(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                        const TopTools_MapOfShape& shared, double tolerance) {
    LocalSewing sewing(tolerance, sewing_search_budget(ring.size()), shared);
    for (int f : ring) sewing.Add(faces[f]);
    sewing.Perform();
    EdgeCounts counts;
    const TopoDS_Shape sewn = regroup_shells(sewing.GetContext()->Apply(base), counts);
    return {sewn, counts.free_edges, counts.multiple_edges};
}

ConvertResult mesh_to_solid(const Mesh& mesh, const std::string& mode, const PercentCb& progress,
                            ReconstructionTimings* timings) {
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    ReconstructionTimings local;
    ReconstructionTimings& tm = timings ? *timings : local;
    double mark = 0.0;
    auto lap = [&](double& slot) {
        const double now = elapsed();
        slot += now - mark;
        mark = now;
    };
    ConvertResult r;
    report(progress, 5);

    EdgeGroups groups = group_half_edges(mesh);
    const bool watertight = all_edges_paired(half_edge_partners(groups));
    r.mesh_volume = watertight ? mesh_volume(mesh) : 0.0;

    const double diag = mesh_diagonal(mesh);
    const std::vector<double>& ladder = tolerance_ladder(mode);

    // Pairs across every edge that allows it, radially where bodies touch
    // along an edge; what stays unpaired is sewn locally.
    OrientedPairing pairing = oriented_partners(mesh, groups);
    // Where faces of a CAD model touch, each side was tessellated on its own
    // and brought almost coincident vertices (which the T-junction repair
    // then split edges at). Around the unpaired edges such vertices are
    // snapped together first, at the repair's own tolerance, far below any
    // sewing tolerance: the slivers between them vanish and most edges pair.
    std::optional<Mesh> snapped;
    if (pairing.unpaired > 0) {
        std::optional<Mesh> candidate = snap_near_gaps(mesh, pairing.partner, diag * T_JUNCTION_REL_TOL);
        if (candidate) {
            EdgeGroups g = group_half_edges(*candidate);
            OrientedPairing p = oriented_partners(*candidate, g);
            if (p.unpaired < pairing.unpaired) {
                snapped = std::move(candidate);
                groups = std::move(g);
                pairing = std::move(p);
            }
        }
    }
    const Mesh& work_mesh = snapped ? *snapped : mesh;
    SewAttempt kept;
    bool merged_in_mesh = false;
    if (pairing.unpaired == 0) {
        // A closed, consistently wound 2-manifold has its coplanar triangles
        // merged here, before the kernel sees them, with the kernel's own
        // test (normals parallel within Precision::Angular, compared with the
        // first triangle of the region): the same faces as
        // ShapeUpgrade_UnifySameDomain would make, at a fraction of the cost.
        // Bodies paired radially about shared edges are built triangle by
        // triangle and merged by the kernel.
        std::optional<CoplanarFaces> regions;
        if (is_closed_oriented_manifold(work_mesh)) {
            const FaceProgress fp(progress, work_mesh.faces.size());
            regions = merge_coplanar_triangles(work_mesh, half_edge_partners(groups), Precision::Angular(),
                                               [&](std::size_t i) { fp.at(i); });
            lap(tm.merging);
        }
        merged_in_mesh = regions.has_value();
        TopoDS_Shape shells =
            regions ? build_region_shells(work_mesh, *regions) : build_shared_topology(work_mesh, pairing.partner, progress);
        lap(tm.faces);
        report(progress, 80);
        report(progress, 75);
        kept = {shells, 0, 0};
        r.sew_tolerance = ladder.front() * diag;
    } else {
        std::vector<TopoDS_Face> faces;
        const TopoDS_Shape base = build_shared_topology(work_mesh, pairing.partner, progress, &faces);
        const std::vector<int> ring = sewing_ring(work_mesh, pairing.partner);
        const TopTools_MapOfShape shared = edges_shared_outside(faces, ring, pairing.partner);
        lap(tm.faces);
        report(progress, 80);
        std::vector<long long> counts;
        for (std::size_t i = 0; i < ladder.size(); ++i) {
            report(progress, 75);
            SewAttempt attempt;
            try {
                attempt = _sew_locally(base, faces, ring, shared, ladder[i] * diag);
            } catch (const SewingSearchTooLarge&) {
                // A larger tolerance only widens the search: the ladder ends
                // here with what the smaller ones kept.
                r.notes.push_back("缝合容差 " + cformat("%.6g", ladder[i] * diag) +
                                  " 下自由边配对搜索超出上限，未再加大容差");
                break;
            }
            counts.push_back(attempt.free_edges);
            if (keep_sewing_attempt(counts) == i) {
                kept = attempt;
                r.sew_tolerance = ladder[i] * diag;
            }
            if (attempt.free_edges == 0) break;
        }
        if (counts.empty()) {
            // Not even the smallest tolerance could be tried: the faces stay
            // as they were built, joined only where the mesh paired them.
            EdgeCounts unsewn;
            kept.shape = regroup_shells(base, unsewn);
            kept.free_edges = unsewn.free_edges;
            kept.multiple_edges = unsewn.multiple_edges;
            r.sew_tolerance = 0.0;
        }
        lap(tm.sewing);
    }
    r.free_edges = kept.free_edges;
    r.multiple_edges = kept.multiple_edges;
    r.closed = kept.free_edges == 0;

    const std::vector<TopoDS_Shape> shells = _find_shapes(kept.shape, TopAbs_SHELL);
    if (shells.empty()) {
        r.shape = kept.shape;
        r.face_count = count_kind(kept.shape, TopAbs_FACE);
        r.elapsed_s = elapsed();
        r.notes.push_back("网格破洞过多，缝合后没有形成外壳");
        return r;
    }

    if (r.closed) {
        ShapeFix_Solid fixer;
        BRep_Builder bb;
        TopoDS_Compound solids;
        bb.MakeCompound(solids);
        int n_solids = 0;
        for (const TopoDS_Shape& sh : shells) {
            TopoDS_Solid s = fixer.SolidFromShell(TopoDS::Shell(sh));
            if (!s.IsNull()) {
                bb.Add(solids, s);
                ++n_solids;
            }
        }
        TopoDS_Shape work = n_solids > 0 ? TopoDS_Shape(solids) : kept.shape;
        lap(tm.solids);
        report(progress, 84);
        if (!merged_in_mesh) {
            const auto merge_failure = guarded([&] {
                ShapeUpgrade_UnifySameDomain unify(work, Standard_True, Standard_True, Standard_False);
                // The shape was made here and nobody else holds it: no defensive copy.
                unify.SetSafeInputMode(Standard_False);
                unify.Build();
                if (!unify.Shape().IsNull()) work = unify.Shape();
            });
            if (merge_failure) r.notes.push_back("共面面合并未执行（非致命）");
        }
        lap(tm.merging);
        r.shape = work;
        r.solid_count = count_kind(work, TopAbs_SOLID);
        r.is_solid = r.solid_count > 0;
        r.face_count = count_kind(work, TopAbs_FACE);
        r.is_valid = shape_is_valid(work);
        lap(tm.validity);
        r.solid_volume = _shape_volume(work);
        lap(tm.volume);
        if (r.mesh_volume > 0 && r.solid_volume > 0)
            r.volume_delta_pct = (r.solid_volume - r.mesh_volume) / r.mesh_volume * 100.0;
    } else {
        r.shape = kept.shape;
        r.face_count = count_kind(kept.shape, TopAbs_FACE);
        r.notes.push_back("最大容差 " + cformat("%.6g", r.sew_tolerance) + " 下仍有 " + std::to_string(r.free_edges) +
                          " 条自由边（破洞），未形成封闭外壳");
    }
    r.elapsed_s = elapsed();
    report(progress, 88);
    return r;
}

}  // namespace corvane
