#pragma once
// Geometry and topology toolkit of feature recognition.
//
// Small stateless helpers over OpenCASCADE shapes: walking faces, wires,
// edges and vertices; reading a planar face's plane and outward normal;
// fitting a circle to planar points; splitting points into radial and axial
// parts about an axis; making the exact cylinder pieces that replace a
// faceted hole; measuring volume; and the second-chance repair of an invalid
// rebuilt solid.
//
// Units: every length is in the unit of the imported mesh; nothing is scaled.
// Nothing here changes its arguments.
//
// Failures: `_cylinder_parts` throws std::runtime_error with a Chinese text.
// `_rescue_valid` lets nothing escape (answers a null shape). Errors the kernel
// raises inside the walkers and `_shape_volume` (Standard_Failure) propagate.

#include "mesh/mesh.h"

#include <Eigen/Core>
#include <TopAbs_ShapeEnum.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

using Vec2 = Eigen::Vector2d;
using Points3 = std::vector<Vec3>;  // N x 3 point set; empty = zero rows
using Points2 = std::vector<Vec2>;  // N x 2 planar point set

// Fewest loop vertices for a loop to be tried as a circle.
constexpr int MIN_WIRE_POINTS = 5;
// Largest radial deviation of loop vertices from the fitted circle, as a
// fraction of the fitted radius.
constexpr double MAX_DEV_RATIO = 0.03;
// Largest angular gap between angularly consecutive loop vertices (75 deg).
constexpr double MAX_ANGULAR_GAP = 75.0 * 3.14159265358979323846 / 180.0;
// Two hole loops pair only when their effective normals have a dot product of
// at most -PAIR_PARALLEL_DOT (opposite within about 2.56 degrees).
constexpr double PAIR_PARALLEL_DOT = 0.999;

Vec3 _np_dir(const gp_Dir& d);
Vec3 _np_pnt(const gp_Pnt& p);

// Faces in TopExp_Explorer order, with the orientation they have in `shape`.
// The position in this list is the "face index", valid for `shape` only.
std::vector<TopoDS_Face> iter_faces(const TopoDS_Shape& shape);

// Wires of a face in explorer order, oriented as in the face.
std::vector<TopoDS_Wire> iter_wires(const TopoDS_Face& face);

// Sub-shapes of one kind in explorer order, not cast.
std::vector<TopoDS_Shape> _explore_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind);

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

struct CircleFit {
    Vec2 center = Vec2::Zero();
    double radius = 0.0;
    double deviation = 0.0;  // largest |distance - radius|, model units
};

// Algebraic (Kasa) least-squares circle; minimum-norm solution when the
// system is rank-deficient. r^2 <= 0 (or no points) gives radius 0 and an
// infinite deviation. Never throws.
CircleFit _fit_circle(const Points2& pts2d);

struct RadialAxial {
    std::vector<double> radial;  // distance from the axis
    std::vector<double> axial;   // coordinate along d0 from c0
};

// d0 is taken to be of unit length (not normalised here).
RadialAxial _radial_axis(const Points3& pts, const Vec3& c0, const Vec3& d0);

struct CylinderParts {
    TopoDS_Face lateral;               // as the primitive made it (normal away from the axis)
    std::vector<TopoDS_Edge> circles;  // the lateral face's own circle edges (normally 2)
};

// Lateral face and circle edges of a primitive cylinder on (base, direction)
// with the given radius and height. Throws std::runtime_error
// ("原语圆柱缺少侧面", "圆柱侧面圆边不足"); the kernel may raise Standard_Failure.
CylinderParts _cylinder_parts(const Vec3& base, const Vec3& direction, double radius, double height);

// Volume with its sign (negative for an inside-out solid).
double _shape_volume(const TopoDS_Shape& shape);

// BRepCheck_Analyzer validity; a kernel failure during the check gives false.
bool _is_valid_shape(const TopoDS_Shape& shape);

// Second chance for a rebuilt solid that failed the validity check: healing of
// the whole shape (ShapeFix_Shape, precision max(4*tol, 0.05)), then one solid
// per shell. Returns the first candidate that is valid and whose volume lies
// within max(0.008*|base_vol|, 1.0) of base_vol, or a null shape. Never
// throws. `is_valid` replaces the full BRepCheck_Analyzer test when given
// (callers that know the solid the shape was rebuilt from pass a cheaper one).
TopoDS_Shape _rescue_valid(const TopoDS_Shape& shape, double tol, double base_vol,
                           const std::function<bool(const TopoDS_Shape&)>& is_valid = {});

}  // namespace corvane
