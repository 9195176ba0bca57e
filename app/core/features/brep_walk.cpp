/*
 * Reads faces, wires, edges, points and plane data out of kernel shapes as plain vectors and Eigen
 * values. The listing functions keep the explorer's order, which gives faces the indices used
 * elsewhere; the point functions build on vertex positions. Nothing is cached, so each call walks
 * the shape again.
 */
#include "core/features/brep_walk.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

namespace corvane {

Vec3 _np_dir(const gp_Dir& d) { return Vec3(d.X(), d.Y(), d.Z()); }

Vec3 _np_pnt(const gp_Pnt& p) { return Vec3(p.X(), p.Y(), p.Z()); }

// A face's position in this list is its index in CircleLoop::face_index when the list is given to
// detect_circle_loops. The explorer lists a face once for each place it is met.
std::vector<TopoDS_Face> iter_faces(const TopoDS_Shape& shape) {
    std::vector<TopoDS_Face> out;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) out.push_back(TopoDS::Face(ex.Current()));
    return out;
}

std::vector<TopoDS_Wire> iter_wires(const TopoDS_Face& face) {
    std::vector<TopoDS_Wire> out;
    for (TopExp_Explorer ex(face, TopAbs_WIRE); ex.More(); ex.Next()) out.push_back(TopoDS::Wire(ex.Current()));
    return out;
}

std::vector<TopoDS_Shape> _explore_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    std::vector<TopoDS_Shape> out;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) out.push_back(ex.Current());
    return out;
}

std::vector<TopoDS_Edge> _ordered_wire_edges(const TopoDS_Wire& wire) {
    std::vector<TopoDS_Edge> out;
    for (BRepTools_WireExplorer wex(wire); wex.More(); wex.Next()) out.push_back(wex.Current());
    // The unordered listing is used only when the connected walk yields nothing, so callers that
    // need a chain must link the ends themselves, as _wire_ordered_points does.
    if (!out.empty()) return out;
    for (const TopoDS_Shape& e : _explore_kind(wire, TopAbs_EDGE)) out.push_back(TopoDS::Edge(e));
    return out;
}

// Gives the vertices in stored order, without regard to the edge's orientation. An edge with a
// single vertex returns it twice.
std::pair<Vec3, Vec3> _edge_endpoints(const TopoDS_Edge& edge) {
    bool any = false;
    Vec3 first = Vec3::Zero();
    Vec3 last = Vec3::Zero();
    for (TopExp_Explorer ex(edge, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = _np_pnt(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        if (!any) first = p;
        last = p;
        any = true;
    }
    return {first, last};
}

// Neighbouring edges repeat their common vertex: a square read as A B, B C, C D, D A becomes A B C
// D after the repeats and the closing A are removed. Repeats that are not adjacent stay, so the
// result suits tests over all points rather than walks along the wire.
Points3 _wire_points(const TopoDS_Wire& wire) {
    Points3 kept;
    for (TopExp_Explorer ex(wire, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = _np_pnt(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        if (kept.empty() || (p - kept.back()).norm() > 1e-9) kept.push_back(p);
    }
    if (kept.size() > 2 && (kept.back() - kept.front()).norm() < 1e-9) kept.pop_back();
    return kept;
}

std::optional<FaceInfo> _face_info(const TopoDS_Face& face) {
    // Without the face's parameter range: the plane is the same, and the
    // range would cost a walk over every edge of the face.
    BRepAdaptor_Surface surf(face, false);
    if (surf.GetType() != GeomAbs_Plane) return std::nullopt;
    FaceInfo info{surf.Plane(), Vec3::Zero()};
    info.n_eff = _np_dir(info.plane.Axis().Direction());
    // Only n_eff follows the face's orientation; info.plane keeps the surface's own axis. A
    // reversed face on a plane with axis (0,0,1) gets n_eff (0,0,-1).
    if (face.Orientation() == TopAbs_REVERSED) info.n_eff = -info.n_eff;
    return info;
}

}  // namespace corvane
