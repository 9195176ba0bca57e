/*
 * Lists the sub-shapes of OpenCASCADE shapes, reads vertex positions and plane data from them, and
 * converts points between Eigen and kernel types. The listing functions share one template and
 * differ only in the kind sought and the cast applied. Nothing is cached: each call walks the
 * shape again.
 */
#include "core/brep/brep_walk.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

namespace corvane {

Vec3 to_vec3(const gp_Dir& d) { return Vec3(d.X(), d.Y(), d.Z()); }

Vec3 to_vec3(const gp_Pnt& p) { return Vec3(p.X(), p.Y(), p.Z()); }

gp_Pnt to_pnt(const Vec3& p) { return gp_Pnt(p.x(), p.y(), p.z()); }

std::vector<gp_Pnt> to_pnts(const std::vector<Vec3>& points) {
    std::vector<gp_Pnt> out;
    out.reserve(points.size());
    for (const Vec3& p : points) out.push_back(to_pnt(p));
    return out;
}

gp_Dir to_dir(const Vec3& d) { return gp_Dir(d.x(), d.y(), d.z()); }

namespace {

// Sub-shapes of one kind in explorer order, each through `cast`.
template <class T, class Cast>
std::vector<T> collect(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind, Cast cast) {
    std::vector<T> out;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) out.push_back(cast(ex.Current()));
    return out;
}

}  // namespace

std::vector<TopoDS_Face> iter_faces(const TopoDS_Shape& shape) {
    return collect<TopoDS_Face>(shape, TopAbs_FACE, [](const TopoDS_Shape& s) { return TopoDS::Face(s); });
}

std::vector<TopoDS_Wire> iter_wires(const TopoDS_Face& face) {
    return collect<TopoDS_Wire>(face, TopAbs_WIRE, [](const TopoDS_Shape& s) { return TopoDS::Wire(s); });
}

std::vector<TopoDS_Edge> iter_edges(const TopoDS_Shape& shape) {
    return collect<TopoDS_Edge>(shape, TopAbs_EDGE, [](const TopoDS_Shape& s) { return TopoDS::Edge(s); });
}

std::vector<TopoDS_Shape> _explore_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    return collect<TopoDS_Shape>(shape, kind, [](const TopoDS_Shape& s) { return s; });
}

// Counts uses, not distinct sub-shapes: a box has 12 edges, each bounding two faces, so its edge
// count here is 24.
long long count_sub_shapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    long long n = 0;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) ++n;
    return n;
}

std::vector<TopoDS_Edge> _ordered_wire_edges(const TopoDS_Wire& wire) {
    std::vector<TopoDS_Edge> out;
    for (BRepTools_WireExplorer wex(wire); wex.More(); wex.Next()) out.push_back(wex.Current());
    if (!out.empty()) return out;
    // The fallback does not follow the loop from edge to edge. The result is empty only when the
    // wire has no edges at all.
    return iter_edges(wire);
}

std::pair<Vec3, Vec3> _edge_endpoints(const TopoDS_Edge& edge) {
    bool any = false;
    Vec3 first = Vec3::Zero();
    Vec3 last = Vec3::Zero();
    for (TopExp_Explorer ex(edge, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = to_vec3(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        // Set once, while last moves on with every vertex; an edge with a single vertex thus
        // yields the same point twice.
        if (!any) first = p;
        last = p;
        any = true;
    }
    return {first, last};
}

Points3 _wire_points(const TopoDS_Wire& wire) {
    Points3 kept;
    for (TopExp_Explorer ex(wire, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = to_vec3(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        // Adjoining edges repeat their shared corner: a triangle visited as A B B C C A is kept as
        // A B C A, and the closing test below drops the final A. Only neighbours in the list are
        // compared, so a corner met again later stays.
        if (kept.empty() || (p - kept.back()).norm() > 1e-9) kept.push_back(p);
    }
    // Without the size check a single point would be compared with itself and removed, leaving the
    // list empty.
    if (kept.size() > 2 && (kept.back() - kept.front()).norm() < 1e-9) kept.pop_back();
    return kept;
}

std::optional<FaceInfo> _face_info(const TopoDS_Face& face) {
    // Without the face's parameter range: the plane is the same, and the
    // range would cost a walk over every edge of the face.
    BRepAdaptor_Surface surf(face, false);
    if (surf.GetType() != GeomAbs_Plane) return std::nullopt;
    FaceInfo info{surf.Plane(), Vec3::Zero()};
    info.n_eff = to_vec3(info.plane.Axis().Direction());
    // The plane's axis does not reflect the face's orientation flag. A reversed face on a plane
    // with normal (0, 0, 1) gets (0, 0, -1).
    if (face.Orientation() == TopAbs_REVERSED) info.n_eff = -info.n_eff;
    return info;
}

}  // namespace corvane
