/*
 * Replaces faceted through holes with exact cylinders. Loops and pairs come either from the
 * caller's detections or from a fresh search; each pair is then turned into new mouth wires, a set
 * of wall faces to drop and a lateral face, which are assembled into a candidate solid. The
 * candidate callback receives the current solid for every hole, so mouth faces are looked up again
 * by wire and not by stored index. The acceptance pass finally reports how many holes were
 * applied, and that decides the notes and the shape returned.
 */
#include "core/features/through_holes.h"

#include "core/brep/brep_walk.h"
#include "core/features/cylinder_band.h"
#include "core/features/cylinder_parts.h"
#include "core/features/hole_acceptance.h"
#include "core/features/shape_validity.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace corvane {

std::optional<SingleHole> _build_single_hole(const TopoDS_Shape& shape, const HolePair& pair, double tol) {
    return _build_single_hole(SolidFaces(shape), pair, tol);
}

std::optional<SingleHole> _build_single_hole(const SolidFaces& current, const HolePair& pair, double tol) {
    const std::vector<TopoDS_Face>& faces = current.faces();
    const int ia = current.face_with_wire(pair.loop_a.wire);
    const int ib = current.face_with_wire(pair.loop_b.wire);
    // A mouth wire that no face of the current solid carries gives -1, and the hole is given up
    // before any geometry is made.
    if (ia < 0 || ib < 0) return std::nullopt;

    const double r0 = pair.loop_a.radius;
    CylinderParts parts = _cylinder_parts(pair.base_point, pair.axis_dir, r0, pair.height);

    // This point matches the primitive's far end only if axis_dir has unit length, because gp_Dir
    // normalises the direction inside _cylinder_parts while this product does not.
    const Vec3 far = pair.base_point + pair.axis_dir * pair.height;
    std::optional<TopoDS_Edge> base_edge;
    std::optional<TopoDS_Edge> far_edge;
    for (const TopoDS_Edge& e : parts.circles) {
        const Vec3 c = to_vec3(BRepAdaptor_Curve(e).Circle().Location());
        // The order of the circles is not relied on; the nearer end decides. With height 10, the
        // circle at axial 0 compares 0 < 10 and becomes the base, the one at 10 compares 10 < 0
        // and becomes the far edge.
        if ((c - pair.base_point).norm() < (c - far).norm())
            base_edge = e;
        else
            far_edge = e;
    }
    if (!base_edge || !far_edge) return std::nullopt;

    SingleHole hole;
    const struct {
        int index;
        const CircleLoop* loop;
        const TopoDS_Edge* edge;
    } mouths[2] = {{ia, &pair.loop_a, &*base_edge}, {ib, &pair.loop_b, &*far_edge}};
    for (const auto& m : mouths) {
        const std::optional<FaceInfo> info = _face_info(faces[static_cast<std::size_t>(m.index)]);
        if (!info) return std::nullopt;
        // The wire is made from the lateral face's own edge, not from a new circle, so mouth and
        // wall share that edge and the shell can close.
        const TopoDS_Wire wire = BRepBuilderAPI_MakeWire(*m.edge).Wire();
        const Vec3 circle_axis = to_vec3(BRepAdaptor_Curve(*m.edge).Circle().Axis().Direction());
        // Replacements are keyed by face index and appended, so two mouths on one face would both
        // be kept.
        hole.replacements[m.index].emplace_back(m.loop->wire, _orient_inner_wire(wire, circle_axis, info->plane));
    }

    const double h0 = pair.height;
    const CylinderBand band(pair.base_point, pair.axis_dir, r0, tol, THROUGH_HOLE_BAND);
    // The window is widened by w at both ends and in radius: r0 = 5, h0 = 10 and w = 0.2 search
    // radius 5.2 and axial -0.2 to 10.2.
    const double w = band.width;
    // Only a face with a vertex inside the hole's band can be dropped.
    for (const int near : current.faces_near(_cylinder_window(band.c0, band.d0, r0 + w, -w, h0 + w))) {
        const std::size_t i = static_cast<std::size_t>(near);
        // Mouth faces are rebuilt with a new wire, so they must not land in the drop set too.
        if (hole.replacements.count(static_cast<int>(i))) continue;
        // The window only preselects; a face is dropped solely when the vertex test over the band
        // answers 1.
        const bool inside = _all_face_vertices(faces[i], [&](const Vec3& p) { return band.holds(p, -w, h0 + w); }) == 1;
        if (inside) hole.drop.insert(static_cast<int>(i));
    }

    // The primitive's normal points away from the axis, as on a solid rod. Around a hole the
    // material is outside, so the face is turned to make its normal point into the void.
    parts.lateral.Reverse();
    hole.lateral = parts.lateral;
    return hole;
}

ReplacerResult replace_circular_holes(const TopoDS_Shape& shape, double diag, double tol,
                                      const ProgressCb& progress, const HoleLoops* known) {
    ReplacerResult res;
    res.shape = shape;
    // Detections made for another shape or diagonal are discarded as a whole, so faces, loops and
    // pairs always come from the same source.
    if (known && !known->serves(shape, diag)) known = nullptr;
    std::vector<TopoDS_Face> own_faces;
    if (!known) own_faces = iter_faces(shape);
    const std::vector<TopoDS_Face>& faces = known ? known->faces : own_faces;
    if (progress) progress(10, "识别圆孔特征…");

    std::vector<CircleLoop> own_loops;
    if (!known) own_loops = detect_circle_loops(faces, diag);
    const std::vector<CircleLoop>& loops = known ? known->loops : own_loops;
    if (loops.empty()) return res;

    std::vector<HolePair> own_pairs;
    if (!known) own_pairs = pair_through_holes(loops, faces, diag);
    const std::vector<HolePair>& pairs = known ? known->pairs : own_pairs;
    if (pairs.empty()) {
        const auto inner = std::count_if(loops.begin(), loops.end(), [](const CircleLoop& l) { return l.is_inner; });
        res.notes.push_back("发现 " + std::to_string(inner) + " 个近圆孔环未配对成通孔（交由盲孔识别）");
        return res;
    }

    const double base_vol = _shape_volume(shape);
    const int n = static_cast<int>(pairs.size());
    std::set<int> no_wall;  // holes whose band holds no face to drop
    const HolePass pass = _accept_holes(
        shape, tol, base_vol, n,
        [&](const SolidFaces& current, int k) -> Candidate {
            const std::optional<SingleHole> hole = _build_single_hole(current, pairs[static_cast<std::size_t>(k)], tol);
            if (!hole) return {};
            // Nothing of the old wall would go: the new wall would only be
            // laid over it.
            if (hole->drop.empty()) {
                no_wall.insert(k);
                return {};
            }
            return _assemble_candidate(current, hole->replacements, hole->drop, {hole->lateral});
        },
        [&](int k) {
            if (progress)
                progress(10 + 10 * ((8 * k) / std::max(n, 1)),
                         "重建通孔 " + std::to_string(k + 1) + "/" + std::to_string(n) + "…");
        });
    const int applied = pass.applied;

    if (applied > 0) {
        res.notes.push_back("识别并重建 " + std::to_string(applied) + "/" + std::to_string(n) +
                            " 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）");
        if (applied < n) res.notes.push_back("其余 " + std::to_string(n - applied) + " 个孔未通过校验，保持面片");
    } else {
        res.notes.push_back("检测到 " + std::to_string(n) + " 个通孔但重建未通过校验，保持面片输出");
    }
    if (!no_wall.empty())
        res.notes.push_back(std::to_string(no_wall.size()) + " 个通孔环带内没有可移除的孔壁面，跳过重建");
    for (std::string& note : _multiple_edge_notes(pass, "通孔")) res.notes.push_back(std::move(note));
    res.count = applied;
    // With nothing applied the input shape goes back, and checked_valid stays false because no
    // rebuilt solid was checked for it.
    res.shape = applied > 0 ? pass.shape : shape;
    res.checked_valid = applied > 0 && pass.checked_valid;
    return res;
}

}  // namespace corvane
