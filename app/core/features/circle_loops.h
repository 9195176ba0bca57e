#pragma once
// Circle-loop detection on the planar faces of a faceted solid, and pairing of
// hole loops on opposite faces into through holes. Nothing here changes a
// shape.
//
// Which wire of a face is its outer boundary and which are holes is decided by
// area and containment in the plane of the face, never by wire orientation;
// loop vertices are put in order by chaining edges through their end points.
//
// Units: model units. Errors the kernel raises while reading faces, planes or
// vertices (Standard_Failure) propagate to the caller; geometric oddities
// (unchainable wires, degenerate fits, non-planar faces) are simply not loops.

#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include <vector>

namespace corvane {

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

// One boundary loop that passed the circle test.
struct CircleLoop {
    int face_index = -1;  // index in the face list given to detect_circle_loops
    TopoDS_Wire wire;     // the wire as found in the face
    Vec3 center = Vec3::Zero();  // fitted centre, in the face's plane
    double radius = 0.0;
    Vec3 axis = Vec3::Zero();    // the face's effective normal (out of the material)
    bool is_inner = false;       // hole in its face (true) or outer boundary
};

// Two inner loops that form one through hole.
struct HolePair {
    int face_a = -1;
    CircleLoop loop_a;  // the one that comes first in the loop list
    int face_b = -1;
    CircleLoop loop_b;
    double height = 0.0;          // distance of loop B's centre from A's plane along A's axis (> 0)
    Vec3 axis_dir = Vec3::Zero();  // unit direction from A towards B
    Vec3 base_point = Vec3::Zero();  // centre of loop A
};

// 2-D coordinates in the plane of a face: ((p - origin).xdir, (p - origin).ydir).
struct FaceFrame {
    Vec3 origin = Vec3::Zero();
    Vec3 xdir = Vec3::UnitX();
    Vec3 ydir = Vec3::UnitY();
};

// Frame right-handed about the effective normal n.
FaceFrame _face_frame(const gp_Pln& pln, const Vec3& n_eff);
Vec2 _to_frame(const FaceFrame& frame, const Vec3& p);

// Loop vertices in loop order by chaining edges (link tolerance 1e-6); empty
// when the edges do not chain into one loop of at least 3 edges.
Points3 _wire_ordered_points(const TopoDS_Wire& wire);

// Positive for counter-clockwise.
double _signed_area_2d(const Points2& pts);
// Area centroid; the vertex mean when the area is below 1e-12.
Vec2 _polygon_centroid(const Points2& pts);
// Even-odd rule, ray towards +x, no tolerance.
bool _point_in_polygon(const Vec2& pt, const Points2& poly);

struct ClassifiedWire {
    TopoDS_Wire wire;
    Points3 points;  // ordered loop vertices; empty when chaining failed
    bool is_inner = false;
};

// Wires of a face, largest area first (stable), the first one the outer
// boundary; another wire is a hole when its area centroid lies inside the
// outer boundary's polygon.
std::vector<ClassifiedWire> _classify_wires(const TopoDS_Face& face, const FaceFrame& frame);

// Circle loops of every planar face, in face order and, within a face, in the
// order of _classify_wires. Outer loops are recorded too.
std::vector<CircleLoop> detect_circle_loops(const std::vector<TopoDS_Face>& faces, double diag,
                                            double max_dev_ratio = MAX_DEV_RATIO);

// Pairs of inner loops on opposite parallel faces (tolerance
// max(0.003*diag, 0.1)); the first qualifying partner in list order wins.
std::vector<HolePair> pair_through_holes(const std::vector<CircleLoop>& loops, const std::vector<TopoDS_Face>& faces,
                                         double diag);

}  // namespace corvane
