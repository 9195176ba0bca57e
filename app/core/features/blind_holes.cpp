/*
 * Rebuilds flat-bottomed round holes of a solid by swapping their planar walls for one cylinder
 * face. replace_blind_holes collects the inner circle loops once from the input shape and hands
 * _accept_holes a builder that is run with a loop number and the solid as it stands then. The
 * builder first calls _detect_blind_wall for the depth and the bottom face, then makes the two
 * circular wires, picks the walls to drop and passes everything to _assemble_candidate. Face
 * indices belong to the SolidFaces they were read from, so they are looked up anew for each
 * candidate, and an empty candidate means the loop is skipped.
 */
#include "core/features/blind_holes.h"

#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/features/cylinder_band.h"
#include "core/features/cylinder_parts.h"
#include "core/features/hole_acceptance.h"
#include "core/features/shape_validity.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane {

namespace {

// The false argument leaves out the face's parameter bounds, which the surface type does not
// depend on.
bool is_planar(const TopoDS_Face& face) { return BRepAdaptor_Surface(face, false).GetType() == GeomAbs_Plane; }

}  // namespace

namespace {

// Every face that can be a wall, the bottom or a dropped face of the blind
// hole behind `loop` has a vertex inside this box.
Bnd_Box blind_window(const CircleLoop& loop, double dtol) {
    // The axial range reaches dtol beyond both limits of the wall test, so the box does not cut
    // off a face that the exact vertex tests would accept.
    return _cylinder_window(loop.center, -loop.axis, loop.radius + dtol, -dtol, 50.0 * loop.radius + dtol);
}

}  // namespace

std::optional<BlindWall> _detect_blind_wall(const TopoDS_Shape& shape, const CircleLoop& loop, double tol) {
    // Indexes the solid for this one query; callers testing many loops on one solid should build
    // SolidFaces once and use the other overload.
    return _detect_blind_wall(SolidFaces(shape), loop, tol);
}

// Works in two passes over the same nearby faces: the first finds the walls and takes the depth
// from them, the second looks for a planar face lying at that depth. The second pass cannot be
// merged into the first, because the depth is final only after the last wall has been read.
std::optional<BlindWall> _detect_blind_wall(const SolidFaces& current, const CircleLoop& loop, double tol) {
    const double r0 = loop.radius;
    // loop.axis is the effective normal of the mouth face, so its negative runs into the hole and
    // axial readings grow with depth from 0 at the mouth.
    const CylinderBand band(loop.center, -loop.axis, r0, tol, WALL_BAND);
    const double dtol = band.width;
    const std::vector<TopoDS_Face>& faces = current.faces();
    const int mouth = current.face_with_wire(loop.wire);
    const std::vector<int> near = current.faces_near(blind_window(loop, dtol));

    int walls = 0;
    double depth = 0.0;
    for (const int idx : near) {
        const std::size_t i = static_cast<std::size_t>(idx);
        if (static_cast<int>(i) == mouth) continue;
        double top = -1e300;
        // The callback also records the deepest vertex in top. That value is used only when the
        // result is 1, that is, when every vertex passed; for a rejected face it is discarded.
        // With r0 = 2 a wall must stay below axial 100.
        const int wall = _all_face_vertices(faces[i], [&](const Vec3& p) {
            const CylinderBand::Reading at = band.read(p);
            top = std::max(top, at.axial);
            return at.on_surface && at.axial > -dtol && at.axial < 50.0 * r0;
        });
        if (wall != 1 || !is_planar(faces[i])) continue;
        ++walls;
        depth = std::max(depth, top);
    }
    // Three planar walls are the fewest that can close a prism. The depth must exceed dtol for the
    // bottom test below to tell walls from bottom: a wall vertex at axial 0 is then at least dtol
    // away from the depth.
    if (walls < 3 || depth <= dtol) return std::nullopt;

    for (const int idx : near) {
        const std::size_t i = static_cast<std::size_t>(idx);
        if (static_cast<int>(i) == mouth) continue;
        // The vertex test is the cheap one and goes first; the face must also
        // be planar and face along the axis.
        const bool on_ring = _all_face_vertices(faces[i], [&](const Vec3& p) {
                                 const CylinderBand::Reading at = band.read(p);
                                 return at.on_surface && std::abs(at.axial - depth) < dtol;
                             }) == 1;
        if (!on_ring) continue;
        const std::optional<FaceInfo> info = _face_info(faces[i]);
        // The absolute value accepts a normal pointing either way along the axis; 0.9 allows a
        // tilt of about 25.8 degrees. The first face that passes is taken.
        if (info && std::abs(info->n_eff.dot(band.d0)) >= 0.9) return BlindWall{depth, static_cast<int>(i)};
    }
    return std::nullopt;
}

namespace {

// One blind hole against `current`; a null shape when the loop is skipped.
// May throw.
Candidate build_blind_candidate(const SolidFaces& current, const CircleLoop& loop, double tol) {
    // Detection runs against current, not the input shape, since a hole accepted earlier may have
    // changed the faces and their numbering.
    const std::optional<BlindWall> wall = _detect_blind_wall(current, loop, tol);
    if (!wall) return {};

    const std::vector<TopoDS_Face>& faces_cur = current.faces();
    const int ia = current.face_with_wire(loop.wire);
    const int ib = wall->bottom_index;
    // Both indices serve as subscripts below, so a negative mouth index must stop here. Mouth and
    // bottom must differ, as each gets its own wire replacement.
    if (ia < 0 || ia == ib) return {};

    const Vec3& c0 = loop.center;
    const Vec3 d0 = -loop.axis;
    const double r0 = loop.radius;
    const double depth = wall->depth;
    const CylinderParts parts = _cylinder_parts(c0, d0, r0, depth);

    const Vec3 far = c0 + d0 * depth;
    std::optional<TopoDS_Edge> mouth_edge;
    std::optional<TopoDS_Edge> bottom_edge;
    // Each circle goes to the nearer end of the axis. At depth 12 the mouth circle's centre is 0
    // from c0 and 12 from far, the bottom one's the reverse. If both fell to the same end, one
    // optional would stay empty and the loop is skipped.
    for (const TopoDS_Edge& e : parts.circles) {
        const Vec3 c = to_vec3(BRepAdaptor_Curve(e).Circle().Location());
        if ((c - c0).norm() < (c - far).norm())
            mouth_edge = e;
        else
            bottom_edge = e;
    }
    if (!mouth_edge || !bottom_edge) return {};

    const TopoDS_Face& mouth_face = faces_cur[static_cast<std::size_t>(ia)];
    const TopoDS_Face& bottom_face = faces_cur[static_cast<std::size_t>(ib)];
    const std::optional<FaceInfo> mouth_info = _face_info(mouth_face);
    const std::optional<FaceInfo> bottom_info = _face_info(bottom_face);
    if (!mouth_info || !bottom_info) return {};

    // The mouth circle bounds a hole in its face while the bottom circle is an outer boundary,
    // hence the two different orient calls. Each compares the circle's own axis direction with the
    // plane of the face that receives the wire.
    const TopoDS_Wire mouth_wire = _orient_inner_wire(
        BRepBuilderAPI_MakeWire(*mouth_edge).Wire(),
        to_vec3(BRepAdaptor_Curve(*mouth_edge).Circle().Axis().Direction()), mouth_info->plane);

    const CylinderBand band(c0, d0, r0, tol, WALL_BAND);
    std::optional<TopoDS_Wire> bottom_loop;
    // The bottom face may have further wires, so the one to replace is found by its points: all
    // must lie on the cylinder.
    for (const TopoDS_Wire& w : iter_wires(bottom_face)) {
        const Points3 pts = _wire_points(w);
        // all_of is true for an empty list, so a wire without points would otherwise be taken for
        // the circle.
        if (pts.empty()) continue;
        const bool on_circle =
            std::all_of(pts.begin(), pts.end(), [&](const Vec3& p) { return band.read(p).on_surface; });
        if (on_circle) {
            bottom_loop = w;
            break;
        }
    }
    if (!bottom_loop) return {};

    const TopoDS_Wire bottom_wire = _orient_outer_wire(
        BRepBuilderAPI_MakeWire(*bottom_edge).Wire(),
        to_vec3(BRepAdaptor_Curve(*bottom_edge).Circle().Axis().Direction()), bottom_info->plane);

    // Each entry pairs the old wire with its substitute, under the index of the face in current.
    ReplacementMap repl;
    repl[ia].emplace_back(loop.wire, mouth_wire);
    repl[ib].emplace_back(*bottom_loop, bottom_wire);

    const double w = band.width;
    DropSet drop;
    for (const int idx : current.faces_near(blind_window(loop, w))) {
        const std::size_t i = static_cast<std::size_t>(idx);
        // The bottom face is planar with its vertices inside the band, so it would pass the test
        // below and be dropped with the walls if it were not excluded by index.
        if (idx == ia || idx == ib) continue;
        const bool inside =
            _all_face_vertices(faces_cur[i], [&](const Vec3& p) { return band.holds(p, -w, depth + w); }) == 1 &&
            is_planar(faces_cur[i]);
        if (inside) drop.insert(idx);
    }
    // With no wall to remove, the new lateral face would replace nothing.
    if (drop.empty()) return {};

    return _assemble_candidate(current, repl, drop, {parts.lateral});
}

}  // namespace

// Returns the input shape with count 0 when there is no inner loop or no candidate is accepted.
// The loops keep their wires from the input shape; the builder finds the matching face again
// through face_with_wire.
ReplacerResult replace_blind_holes(const TopoDS_Shape& shape, double diag, double tol,
                                   const ProgressCb& progress, const HoleLoops* known) {
    ReplacerResult res;
    res.shape = shape;
    if (progress) progress(50, "识别盲孔特征…");

    std::vector<CircleLoop> inner;
    const bool served = known && known->serves(shape, diag);
    for (const CircleLoop& l : served ? known->loops : detect_circle_loops(iter_faces(shape), diag))
        if (l.is_inner) inner.push_back(l);
    if (inner.empty()) return res;

    const double base_vol = _shape_volume(shape);
    const int n = static_cast<int>(inner.size());
    const HolePass pass = _accept_holes(
        shape, tol, base_vol, n,
        [&](const SolidFaces& current, int k) {
            return build_blind_candidate(current, inner[static_cast<std::size_t>(k)], tol);
        },
        [&](int k) {
            if (progress)
                progress(50 + 10 * ((4 * k) / std::max(n, 1)),
                         "重建盲孔 " + std::to_string(k + 1) + "/" + std::to_string(n) + "…");
        });
    const int applied = pass.applied;

    if (applied > 0) res.notes.push_back("识别并重建 " + std::to_string(applied) + " 个真圆柱盲孔");
    for (std::string& note : _multiple_edge_notes(pass, "盲孔")) res.notes.push_back(std::move(note));
    res.count = applied;
    res.shape = applied > 0 ? pass.shape : shape;
    // The flag describes the returned shape, so it is passed on only when that shape comes from
    // the pass.
    res.checked_valid = applied > 0 && pass.checked_valid;
    return res;
}

}  // namespace corvane
