#include "core/convert/mesh_to_solid.h"

#include "core/brep/brep_walk.h"
#include "core/brep/shape_volume.h"
#include "core/convert/region_faces.h"
#include "core/convert/result_counts.h"
#include "core/convert/sewing_driver.h"
#include "core/convert/shape_check.h"
#include "core/convert/shared_topology.h"
#include "core/convert/tolerance_ladder.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/repair.h"
#include "core/side_task.h"
#include "core/text_format.h"
#include "mesh/coplanar_faces.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"
#include "mesh/radial_pairing.h"

#include <Precision.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>

#include <chrono>
#include <optional>

namespace corvane {
namespace {

void report(const ProgressCb& cb, int pct) {
    if (cb) cb(pct, "");
}

// Seconds since the start of the reconstruction, and the laps of its stages.
class StageClock {
public:
    explicit StageClock(ReconstructionTimings& tm) : tm_(tm), t0_(std::chrono::steady_clock::now()) {}
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count(); }
    // Adds the time since the previous lap to `slot` (a field of the timings).
    void lap(double ReconstructionTimings::*slot) {
        const double now = elapsed();
        tm_.*slot += now - mark_;
        mark_ = now;
    }

private:
    ReconstructionTimings& tm_;
    std::chrono::steady_clock::time_point t0_;
    double mark_ = 0.0;
};

// The mesh the faces are built on: the input, or its copy with the
// vertices at the gaps snapped together when that pairs more half-edges.
// The snapped copy has faces of its own, so its groups and pairing are
// built for it; the input's come from the conversion's connectivity.
struct WorkMesh {
    const Mesh* mesh = nullptr;
    const OrientedPairing* pairing = nullptr;
    std::optional<Mesh> snapped;
    EdgeGroups snapped_groups;
    OrientedPairing snapped_pairing;
};

// Where faces of a CAD model touch, each side was tessellated on its own
// and brought almost coincident vertices (which the T-junction repair then
// split edges at). Around the unpaired edges such vertices are snapped
// together first, at the repair's own tolerance, far below any sewing
// tolerance: the slivers between them vanish and most edges pair.
void choose_work_mesh(WorkMesh& w, const Mesh& mesh, const MeshConnectivity& topo, double diag) {
    w.mesh = &mesh;
    w.pairing = &topo.pairing;
    if (topo.pairing.unpaired == 0) return;
    std::optional<Mesh> candidate = snap_near_gaps(mesh, topo.pairing.partner, diag * T_JUNCTION_REL_TOL);
    if (!candidate) return;
    EdgeGroups g = group_half_edges(*candidate);
    OrientedPairing p = oriented_partners(*candidate, g);
    if (p.unpaired >= topo.pairing.unpaired) return;
    w.snapped = std::move(candidate);
    w.snapped_groups = std::move(g);
    w.snapped_pairing = std::move(p);
    w.mesh = &*w.snapped;
    w.pairing = &w.snapped_pairing;
}

// Every half-edge paired: the shells are closed by construction. A closed,
// consistently wound 2-manifold has its coplanar triangles merged here,
// before the kernel sees them, with the kernel's own test (normals parallel
// within Precision::Angular, compared with the first triangle of the
// region): the same faces as ShapeUpgrade_UnifySameDomain would make, at a
// fraction of the cost. Bodies paired radially about shared edges are built
// triangle by triangle and merged by the kernel. `merged_in_mesh` tells
// which happened.
TopoDS_Shape build_closed_shells(const WorkMesh& w, const MeshConnectivity& topo, const ProgressCb& progress,
                                 StageClock& clock, bool& merged_in_mesh) {
    const Mesh& mesh = *w.mesh;
    const std::vector<int> snapped_partner = w.snapped ? half_edge_partners(w.snapped_groups) : std::vector<int>();
    const std::vector<int>& plain = w.snapped ? snapped_partner : topo.partner;
    std::optional<CoplanarFaces> regions;
    if (summarize_edges(mesh, plain).closed_oriented) {
        const FaceProgress fp(progress, mesh.faces.size());
        regions = merge_coplanar_triangles(mesh, plain, Precision::Angular(), [&](std::size_t i) { fp.at(i); });
        clock.lap(&ReconstructionTimings::merging);
    }
    merged_in_mesh = regions.has_value();
    if (!regions) return build_shared_topology(mesh, w.pairing->partner, progress);
    return build_region_shells(mesh, *regions, w.snapped ? face_adjacency(w.snapped_groups) : topo.adjacency);
}

// Some half-edges stay unpaired: the faces around them are sewn locally
// along the ladder of `mode`.
LadderOutcome sew_open_shells(const WorkMesh& w, const std::string& mode, double diag, const ProgressCb& progress,
                              StageClock& clock) {
    std::vector<TopoDS_Face> faces;
    const TopoDS_Shape base = build_shared_topology(*w.mesh, w.pairing->partner, progress, &faces);
    const std::vector<int> ring = sewing_ring(*w.mesh, w.pairing->partner);
    const TopTools_MapOfShape shared = edges_shared_outside(faces, ring, w.pairing->partner);
    clock.lap(&ReconstructionTimings::faces);
    report(progress, 80);
    LadderOutcome out = sew_along_ladder(base, faces, ring, shared, tolerance_ladder(mode), diag,
                                         [&] { report(progress, 75); });
    clock.lap(&ReconstructionTimings::sewing);
    return out;
}

// Closed shells: solids, coplanar faces merged by the kernel unless the mesh
// merged them already, the counts, validity and volumes.
void finish_closed(ConvertResult& r, const TopoDS_Shape& kept, const std::vector<TopoDS_Shape>& shells,
                   bool merged_in_mesh, const ProgressCb& progress, StageClock& clock) {
    const TopoDS_Shape solids = solids_from_shells(shells);
    TopoDS_Shape work = solids.IsNull() ? kept : solids;
    clock.lap(&ReconstructionTimings::solids);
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
    clock.lap(&ReconstructionTimings::merging);
    set_result_shape(r, work);
    // The volume is measured beside the validity check (both only read the
    // shape); its failure propagates from here as before. `volume` times
    // only the wait for it after the check.
    SideTask volume([&] { r.solid_volume = _shape_volume(work); });
    r.is_valid = shape_is_valid(work);
    clock.lap(&ReconstructionTimings::validity);
    volume.wait();
    clock.lap(&ReconstructionTimings::volume);
    if (r.mesh_volume > 0 && r.solid_volume > 0)
        r.volume_delta_pct = (r.solid_volume - r.mesh_volume) / r.mesh_volume * 100.0;
}

}  // namespace

ConvertResult mesh_to_solid(const Mesh& mesh, const std::string& mode, const ProgressCb& progress,
                            ReconstructionTimings* timings) {
    return mesh_to_solid(mesh, mesh_connectivity(mesh), mode, progress, timings);
}

ConvertResult mesh_to_solid(const Mesh& mesh, const MeshConnectivity& topo, const std::string& mode,
                            const ProgressCb& caller_progress, ReconstructionTimings* timings) {
    const ProgressCb progress = with_default_message(caller_progress, RECONSTRUCTION_MESSAGE);
    ReconstructionTimings local;
    StageClock clock(timings ? *timings : local);
    ConvertResult r;
    report(progress, 5);
    r.mesh_volume = all_edges_paired(topo.partner) ? mesh_volume(mesh) : 0.0;
    const double diag = mesh_diagonal(mesh);

    // Pairs across every edge that allows it, radially where bodies touch
    // along an edge; what stays unpaired is sewn locally.
    WorkMesh w;
    choose_work_mesh(w, mesh, topo, diag);
    SewAttempt kept;
    bool merged_in_mesh = false;
    if (w.pairing->unpaired == 0) {
        kept.shape = build_closed_shells(w, topo, progress, clock, merged_in_mesh);
        clock.lap(&ReconstructionTimings::faces);
        report(progress, 80);
        report(progress, 75);
        r.sew_tolerance = tolerance_ladder(mode).front() * diag;
    } else {
        LadderOutcome sewn = sew_open_shells(w, mode, diag, progress, clock);
        kept = std::move(sewn.kept);
        r.sew_tolerance = sewn.sew_tolerance;
        for (std::string& note : sewn.notes) r.notes.push_back(std::move(note));
    }
    r.free_edges = kept.free_edges;
    r.multiple_edges = kept.multiple_edges;
    r.closed = kept.free_edges == 0;

    const std::vector<TopoDS_Shape> shells = _explore_kind(kept.shape, TopAbs_SHELL);
    if (shells.empty()) {
        r.shape = kept.shape;
        r.face_count = count_sub_shapes(kept.shape, TopAbs_FACE);
        r.elapsed_s = clock.elapsed();
        r.notes.push_back("网格破洞过多，缝合后没有形成外壳");
        return r;
    }
    if (r.closed) {
        finish_closed(r, kept.shape, shells, merged_in_mesh, progress, clock);
    } else {
        r.shape = kept.shape;
        r.face_count = count_sub_shapes(kept.shape, TopAbs_FACE);
        r.notes.push_back("最大容差 " + cformat("%.6g", r.sew_tolerance) + " 下仍有 " + std::to_string(r.free_edges) +
                          " 条自由边（破洞），未形成封闭外壳");
    }
    r.elapsed_s = clock.elapsed();
    report(progress, 88);
    return r;
}

}  // namespace corvane
