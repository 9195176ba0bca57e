/*
 * Tries to rebuild a mesh as a solid on exact surfaces and decides whether that solid may replace
 * the faceted one. Both public overloads lead to one routine that pairs the half-edges, segments
 * the mesh, builds the solid and passes it through a chain of gates. Each step needs the output of
 * the one before, and the first gate that fails ends the attempt. The result is set only after the
 * last gate, so a caller can take a missing result as the signal to go on with facets.
 */
#include "core/pipeline/exact_stage.h"

#include "core/convert/tolerance_ladder.h"
#include "core/features/survey_count.h"
#include "core/kernel_guard.h"
#include "core/surfaces/exact_solid.h"
#include "core/surfaces/segment_surfaces.h"
#include "core/text_format.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh/radial_pairing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Any kind not listed counts as flat here, so a mesh made up of such regions never reaches the
// build.
bool curved(SurfaceKind k) {
    return k == SurfaceKind::Cylinder || k == SurfaceKind::Cone || k == SurfaceKind::Sphere || k == SurfaceKind::Torus;
}

// The attempt with the pairing `known`, or the one built here when null.
ExactAttempt attempt(const Mesh& mesh, const OrientedPairing* known, const std::string& mode,
                     const ProgressCb& progress, const SegmentFn& segment, std::size_t max_triangles) {
    ExactAttempt out;
    const auto t0 = Clock::now();
    // Holds a pointer to a string literal, so it is still valid after the guarded work has ended.
    const char* stage = nullptr;  // the message of the last step reported
    auto report = [&](int pct, const char* msg) {
        stage = msg;
        if (progress) progress(pct, msg);
    };
    // Checked before any progress is reported: an oversized mesh returns with a note, `tried`
    // false and no progress calls.
    if (mesh.face_count() > max_triangles) {
        out.note = "三角面超过 " + std::to_string(max_triangles) + " 个，未尝试精确曲面重建";
        return out;
    }
    const auto failure = guarded([&] {
        auto t = Clock::now();
        report(0, "配对网格边…");
        OrientedPairing built;
        // `built` lives in the same scope as the reference below, which binds to it or to the
        // caller's pairing without a copy.
        if (!known) built = oriented_partners(mesh, group_half_edges(mesh));
        const OrientedPairing& pairing = known ? *known : built;
        out.pairing_s = since(t);
        // Leaves without a note and with `tried` still false; the closing progress report is still
        // sent.
        if (pairing.unpaired > 0) return;

        t = Clock::now();
        report(10, "拟合精确曲面…");
        const Segmentation seg = segment ? segment(mesh, pairing.partner) : segment_surfaces(mesh, pairing.partner);
        out.segmentation_s = since(t);
        // An empty region list also ends here, since none_of is true for an empty range.
        if (std::none_of(seg.regions.begin(), seg.regions.end(),
                         [](const SurfaceRegion& r) { return curved(r.surface.kind); }))
            return;
        out.tried = true;

        t = Clock::now();
        report(50, "构建精确曲面实体…");
        const ExactSolid s = build_exact_solid(mesh, pairing.partner, seg);
        out.build_s = since(t);
        // Copied ahead of the gates, so a rejected attempt still carries its timings, rounds and
        // demotion reasons.
        out.topology_s = s.topology_s;
        out.faces_s = s.faces_s;
        out.check_s = s.check_s;
        out.volume_s = s.volume_s;
        out.rounds = s.rounds;
        out.demotion_reasons = s.demotion_reasons;
        out.straight_edges = s.straight_edges;
        if (!s.valid) {
            out.note = s.failure == "validity" || s.failure == "rounds" ? "精确曲面重建未通过有效性检查，改用三角面重建"
                                               : "精确曲面重建未能构建全部面，改用三角面重建";
            return;
        }
        if (s.cylinders + s.cones + s.spheres + s.tori == 0) {
            // Every curved region was taken as facets: the faceted
            // reconstruction does better (it merges coplanar triangles).
            out.note = "精确曲面重建未保留任何曲面，改用三角面重建";
            return;
        }
        if (s.solid_count != s.body_count) {
            out.note = "精确曲面重建得到 " + std::to_string(s.solid_count) + " 个实体（网格有 " +
                       std::to_string(s.body_count) + " 个形体），改用三角面重建";
            return;
        }
        // Both tests are written negated so that a NaN is rejected too. A drift of -1.2 fails,
        // exactly 1.0 passes. The gate reads `volume_drift_pct`; the `volume_delta_pct` stored
        // below is not tested here.
        if (!(s.mesh_volume > 0.0) || !(std::abs(s.volume_drift_pct) <= 1.0)) {
            out.note = "精确曲面重建体积与网格偏差 " + cformat("%+.3f", s.volume_drift_pct) + "%，改用三角面重建";
            return;
        }
        ConvertResult r;
        r.is_solid = true;
        r.is_valid = true;
        r.closed = true;
        r.solid_count = s.solid_count;
        r.face_count = s.face_count;
        r.shape = s.shape;
        r.cyl_faces = count_cylindrical_faces(s.shape);
        // The first rung scales with the mesh: a rung of 1e-5 on a diagonal of 200 would give
        // 0.002.
        r.sew_tolerance = tolerance_ladder(mode).front() * mesh_diagonal(mesh);
        r.solid_volume = s.volume;
        r.mesh_volume = s.mesh_volume;
        r.volume_delta_pct = s.volume_delta_pct;
        r.exact_surfaces = JsonMap::object();
        r.exact_surfaces["cylinders"] = s.cylinders;
        r.exact_surfaces["cones"] = s.cones;
        r.exact_surfaces["spheres"] = s.spheres;
        r.exact_surfaces["tori"] = s.tori;
        r.exact_surfaces["planes"] = s.planes;
        r.exact_surfaces["demoted_regions"] = s.demoted_regions;
        r.notes.push_back("精确曲面重建：圆柱面 " + std::to_string(s.cylinders) + "、圆锥面 " + std::to_string(s.cones) +
                          "、球面 " + std::to_string(s.spheres) + "、圆环面 " + std::to_string(s.tori) + "，其余 " +
                          std::to_string(s.planes) + " 个平面片");
        r.elapsed_s = since(t0);
        // Last statement of the work, so an exception in any earlier step leaves no half-filled
        // result behind.
        out.result = std::move(r);
    });
    // A failure before `tried` was set, in pairing or segmentation, leaves the note empty.
    if (failure) {
        out.result.reset();
        if (out.tried) out.note = "精确曲面重建失败（" + failure->text + "），改用三角面重建";
    }
    // The end of this share, under the message of the step it ended in (an
    // empty message would print a progress line with no text).
    if (stage) report(100, stage);
    return out;
}

}  // namespace

ExactAttempt try_exact_reconstruction(const Mesh& mesh, const std::string& mode, const ProgressCb& progress,
                                      const SegmentFn& segment, std::size_t max_triangles) {
    return attempt(mesh, nullptr, mode, progress, segment, max_triangles);
}

// The pairing is passed by address and used only during the call; its partner indices must belong
// to this same mesh.
ExactAttempt try_exact_reconstruction(const Mesh& mesh, const OrientedPairing& pairing, const std::string& mode,
                                      const ProgressCb& progress, const SegmentFn& segment,
                                      std::size_t max_triangles) {
    return attempt(mesh, &pairing, mode, progress, segment, max_triangles);
}

}  // namespace corvane
