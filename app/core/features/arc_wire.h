#pragma once
// Arcs and wires for rebuilding an outer cylinder: keys that find an existing
// edge from its end points, the test whether an edge follows the cylinder,
// angles and three-point arcs about the cylinder's axis, wires assembled from
// old and new edges (raw, healed, or chained end to end), and the trimmed
// cylindrical face between two arcs.
//
// The cylinder is given as c0 (a point on the axis: the region's centre, which
// sits at half the region's height), d0 (unit axis direction, not normalised
// here) and r0 (radius). Lengths are in the unit of the imported mesh, angles
// in degrees. All functions are stateless and change nothing they are given.
//
// Failures: `_wire_chain` throws std::runtime_error
// ("wire 链接失败：剩余边无法衔接") when the edges do not chain; the kernel's
// Standard_Failure passes out of `_arc_edge` (collinear or coincident points),
// `_wire_chain` (builder not done) and `_make_partial_lateral`. `_fix_wire`
// never throws for geometric reasons.

#include "core/features/cylinder_band.h"
#include "mesh/mesh.h"

#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <array>
#include <utility>
#include <vector>

namespace corvane {

// First and last vertex position of an edge in the direction it is travelled:
// its stored vertex order, swapped when the edge is reversed. (The stored
// order alone does not follow a wire: a sewn solid's wires mix forward and
// reversed edges.) An edge without vertices gives two zero vectors.
std::pair<Vec3, Vec3> _edge_travel_ends(const TopoDS_Edge& edge);

// Order-independent key of the segment (p, q): each point's coordinates
// rounded to 5 decimals (halves to even, -0 taken as +0), the lexicographically
// smaller triple first.
using PositionEdgeKey = std::pair<std::array<double, 3>, std::array<double, 3>>;
PositionEdgeKey _position_edge_key(const Vec3& p, const Vec3& q);

// True when both end points and the chord midpoint of `edge` lie in the band
// and within h/2 + band.width of band.c0 along the axis (strict).
bool _edge_on_cylinder(const TopoDS_Edge& edge, const CylinderBand& band, double h);

// Rotates both lists left together to start at the first false flag when the
// first and last flags are both true, so that no run of true flags wraps
// around the end; unchanged otherwise (and when every flag is true).
std::pair<std::vector<TopoDS_Edge>, std::vector<bool>> _rotate_to_open(const std::vector<TopoDS_Edge>& edges,
                                                                       const std::vector<bool>& flags);

// Unit frame (u1, u2) of the plane perpendicular to d0: u1 from (1,0,0), or
// from (0,1,0) when |d0.x| >= 0.9, made perpendicular to d0; u2 = d0 x u1.
std::pair<Vec3, Vec3> _circle_frame(const Vec3& d0);

// Angle of p about the axis in the _circle_frame frame, degrees in
// [-180, 180]; no wrapping is applied by callers comparing two angles.
double _angle_on_circle(const Vec3& p, const Vec3& c0, const Vec3& d0);

// Edge on the circular arc from p1 through pm to p2, with pm first moved onto
// the circle (c0, d0, r0) at its own height. p1 and p2 are used as they are.
// When v1 and v2 are given (the solid's vertices at p1 and p2), the edge ends
// on them, so that it joins the solid's edges there topologically; otherwise
// it gets vertices of its own. Throws Standard_Failure when the three points
// fix no circle.
TopoDS_Edge _arc_edge(const Vec3& c0, const Vec3& d0, double r0, const Vec3& p1, const Vec3& pm, const Vec3& p2,
                      const TopoDS_Vertex& v1 = {}, const TopoDS_Vertex& v2 = {});

// A wire holding the edges in list order, with no test of their connection.
TopoDS_Wire _raw_wire(const std::vector<TopoDS_Edge>& edges);

// The wire with its gaps closed by ShapeFix_Wire::FixConnected at `precision`
// (model units); the input wire on any failure or a null result.
TopoDS_Wire _fix_wire(const TopoDS_Wire& wire, double precision);

// One wire from edges that close into a loop: starting from the first edge,
// each next edge is the first remaining one with an end within 0.05 (model
// units, absolute) of the chain's free end, reversed when it is met by its
// second end (ends as _edge_travel_ends gives them). Throws std::runtime_error when no remaining edge connects.
TopoDS_Wire _wire_chain(const std::vector<TopoDS_Edge>& edges);

// Trimmed face on the cylinder (c0, d0, r0), bounded by the chain of
// [arc_a, s1, arc_b, s2]; natural orientation (normal away from the axis).
TopoDS_Face _make_partial_lateral(const Vec3& c0, const Vec3& d0, double r0, const TopoDS_Edge& arc_a,
                                  const TopoDS_Edge& arc_b, const TopoDS_Edge& s1, const TopoDS_Edge& s2);

}  // namespace corvane
