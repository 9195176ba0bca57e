#pragma once
// Walking OpenCASCADE shapes: sub-shapes in explorer order (the one home of
// explorer-to-list), their counts; conversions between the mesh's Eigen
// points and the kernel's; a planar face's plane and outward normal. Serves
// reconstruction and feature recognition alike.
//
// Units: every length is in the unit of the imported mesh; nothing is scaled.
// Nothing here changes its arguments. Errors the kernel raises while walking
// (Standard_Failure) propagate.

#include "mesh/mesh.h"

#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Conversions between the mesh's points and the kernel's, coordinate by
// coordinate.
Vec3 to_vec3(const gp_Dir& d);
Vec3 to_vec3(const gp_Pnt& p);
gp_Pnt to_pnt(const Vec3& p);
std::vector<gp_Pnt> to_pnts(const std::vector<Vec3>& points);
// The direction of `d` (normalised by the kernel, which throws
// Standard_ConstructionError for a zero vector).
gp_Dir to_dir(const Vec3& d);

// Faces in TopExp_Explorer order, with the orientation they have in `shape`.
// The position in this list is the "face index", valid for `shape` only.
std::vector<TopoDS_Face> iter_faces(const TopoDS_Shape& shape);

// Wires of a face in explorer order, oriented as in the face.
std::vector<TopoDS_Wire> iter_wires(const TopoDS_Face& face);

// Sub-shapes of one kind in explorer order, not cast.
std::vector<TopoDS_Shape> _explore_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind);

// Every edge occurrence of `shape` in explorer order: an edge bounding two
// faces is listed twice, each time oriented as in that face.
std::vector<TopoDS_Edge> iter_edges(const TopoDS_Shape& shape);

// The number of sub-shapes of one kind the explorer visits (a shared one
// once per use).
long long count_sub_shapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind);

// Edges in the order a BRepTools_WireExplorer on the wire alone yields them;
// when it yields none, every edge in TopExp_Explorer order.
std::vector<TopoDS_Edge> _ordered_wire_edges(const TopoDS_Wire& wire);

// First and last vertex position of an edge in its stored vertex order (not
// corrected for the edge's orientation). A closed edge gives its vertex twice;
// an edge without vertices gives two zero vectors.
std::pair<Vec3, Vec3> _edge_endpoints(const TopoDS_Edge& edge);

// Vertex positions of a wire in visiting order, consecutive repeats (closer
// than 1e-9) and the closing repeat removed. Not ordered around the loop.
Points3 _wire_points(const TopoDS_Wire& wire);

struct FaceInfo {
    gp_Pln plane;  // with the face's location applied
    Vec3 n_eff;    // unit plane normal, negated for a reversed face
};

// Plane and effective (outward) normal of a planar face; nullopt otherwise.
std::optional<FaceInfo> _face_info(const TopoDS_Face& face);

}  // namespace corvane
