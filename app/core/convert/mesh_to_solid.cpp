#include "core/convert/mesh_to_solid.h"

#include "core/convert/region_faces.h"
#include "core/kernel_guard.h"
#include "core/text_format.h"
#include "mesh/coplanar_faces.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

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

gp_Pln triangle_plane(const gp_Pnt& a, const gp_Pnt& b, const gp_Pnt& c) {
    const gp_Vec n = gp_Vec(a, b).Crossed(gp_Vec(a, c));
    return gp_Pln(a, gp_Dir(n));  // gp_Dir raises Standard_ConstructionError for a zero normal
}

long long count_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    long long n = 0;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) ++n;
    return n;
}

double shape_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

// Faces on shared vertices and edges, one shell per connected part. Only for
// closed, consistently wound 2-manifolds: every edge then joins exactly two
// faces that run it in opposite directions, so each shell closes as built.
TopoDS_Shape build_shared_shells(const Mesh& mesh, const PercentCb& progress) {
    BRep_Builder bb;
    std::vector<TopoDS_Vertex> verts(mesh.vertices.size());
    std::vector<gp_Pnt> pts(mesh.vertices.size());
    for (const Tri& f : mesh.faces)
        for (int v : f)
            if (verts[v].IsNull()) {
                pts[v] = gp_Pnt(mesh.vertices[v].x(), mesh.vertices[v].y(), mesh.vertices[v].z());
                bb.MakeVertex(verts[v], pts[v], Precision::Confusion());
            }

    int n_parts = 0;
    const std::vector<int> part = face_components(mesh, &n_parts);
    std::vector<TopoDS_Shell> shells(n_parts);
    for (auto& s : shells) bb.MakeShell(s);

    std::unordered_map<std::uint64_t, TopoDS_Edge> edges;
    edges.reserve(mesh.faces.size() * 3 / 2 + 1);
    auto edge_of = [&](int a, int b) -> TopoDS_Edge {
        const int lo = std::min(a, b), hi = std::max(a, b);
        const std::uint64_t key = (static_cast<std::uint64_t>(lo) << 32) | static_cast<std::uint32_t>(hi);
        auto it = edges.find(key);
        if (it == edges.end()) {
            // Stored from the lower to the higher vertex index.
            TopoDS_Edge e = BRepBuilderAPI_MakeEdge(verts[lo], verts[hi]).Edge();
            it = edges.emplace(key, e).first;
        }
        return a < b ? it->second : TopoDS::Edge(it->second.Reversed());
    };

    const FaceProgress fp(progress, mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        fp.at(i);
        const Tri& t = mesh.faces[i];
        TopoDS_Wire w;
        bb.MakeWire(w);
        for (int k = 0; k < 3; ++k) bb.Add(w, edge_of(t[k], t[(k + 1) % 3]));
        w.Closed(Standard_True);
        TopoDS_Face face;
        bb.MakeFace(face, new Geom_Plane(triangle_plane(pts[t[0]], pts[t[1]], pts[t[2]])), Precision::Confusion());
        bb.Add(face, w);
        bb.Add(shells[part[i]], face);
    }
    for (auto& s : shells) s.Closed(Standard_True);
    if (shells.size() == 1) return shells.front();
    TopoDS_Compound c;
    bb.MakeCompound(c);
    for (const auto& s : shells) bb.Add(c, s);
    return c;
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

    const bool watertight = is_watertight(mesh);
    r.mesh_volume = watertight ? mesh_volume(mesh) : 0.0;

    const double diag = mesh_diagonal(mesh);
    const std::vector<double>& ladder = tolerance_ladder(mode);

    SewAttempt kept;
    bool merged_in_mesh = false;
    if (watertight && is_closed_oriented_manifold(mesh)) {
        // Coplanar triangles are merged here, before the kernel sees them,
        // with the kernel's own test (normals parallel within
        // Precision::Angular, compared with the first triangle of the
        // region): the same faces as ShapeUpgrade_UnifySameDomain would make,
        // at a fraction of the cost.
        const FaceProgress fp(progress, mesh.faces.size());
        const std::optional<CoplanarFaces> regions = merge_coplanar_triangles(
            mesh, half_edge_partners(mesh), Precision::Angular(), [&](std::size_t i) { fp.at(i); });
        lap(tm.merging);
        merged_in_mesh = regions.has_value();
        TopoDS_Shape shells = regions ? build_region_shells(mesh, *regions) : build_shared_shells(mesh, progress);
        lap(tm.faces);
        report(progress, 80);
        report(progress, 75);
        kept = {shells, 0, 0};
        r.sew_tolerance = ladder.front() * diag;
    } else {
        const TopoDS_Compound faces = _build_planar_faces(mesh, progress);
        lap(tm.faces);
        report(progress, 80);
        std::vector<long long> counts;
        for (std::size_t i = 0; i < ladder.size(); ++i) {
            report(progress, 75);
            SewAttempt attempt = _sew(faces, ladder[i] * diag);
            counts.push_back(attempt.free_edges);
            if (keep_sewing_attempt(counts) == i) {
                kept = attempt;
                r.sew_tolerance = ladder[i] * diag;
            }
            if (attempt.free_edges == 0) break;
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
        r.is_valid = holds_or_false([&] { return BRepCheck_Analyzer(work).IsValid() == Standard_True; });
        lap(tm.validity);
        r.solid_volume = shape_volume(work);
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
