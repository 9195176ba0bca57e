#pragma once
// The curve of one edge: the intersection of the two exact surfaces that meet
// along a chain of mesh edges (region_topology.h), trimmed to the chain.
//
// Tried in this order, the first that follows the chain wins:
// - two planes: the straight line through the chain's ends;
// - a straight chain where the surfaces are tangent or the chain is straight
//   over three or more vertices (a slot wall meeting its round end, a
//   cylinder cut along its axis): the straight line;
// - surfaces of revolution about one common axis (a plane counts as one
//   about any normal, a sphere about any line through its centre): the
//   circle about that axis through the chain;
// - the circle through the chain's ends and middle vertex, where it lies on
//   both surfaces within `accept` (surfaces meeting along a circle that is
//   no parallel of a common axis: a bent tube running into a straight one);
// - the kernel's surface intersection (GeomAPI_IntSS; conics in closed form
//   for quadrics), the branch nearest the chain; a closed branch that comes
//   back non-periodic is made periodic (where a torus takes part, the spline
//   below comes first: the kernel can only march along such curves, at far
//   greater cost);
// - a spline through the chain's vertices and midpoints, each moved onto
//   both surfaces by alternating projection (periodic for a closed chain):
//   where the intersection comes back in pieces or the surfaces touch
//   tangentially along a chain the segmentation drew beside the true edge;
// - as a last resort, an open chain keeps the straight line through its
//   ends, with the tolerance it measures.
// "Follows" means every chain vertex lies within `accept` of the curve.
// A chain of one mesh edge whose chosen curve swings from the edge by more
// than three times the surfaces' sag over it plus `accept` (surfaces
// crossing at a glancing angle: a plane almost along a cylinder's axis cuts
// it in a long ellipse) keeps the straight edge instead: the curve would
// leave the thin faces beside it.
//
// Units: those of the mesh. Cost: linear in the chain's vertices plus one
// surface intersection where the closed forms do not apply.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Handle.hxx>

#include <vector>

namespace corvane {

struct EdgeCurve {
    Handle(Geom_Curve) curve;   // null when nothing follows the chain
    double first = 0.0, last = 0.0;  // parameters at the chain's start and end; last > first
    double chain_deviation = 0.0;    // largest distance of a chain vertex from the curve
    double surface_deviation = 0.0;  // largest distance of the curve (sampled) from either surface
    bool straight_fallback = false;  // the last resort was taken
};

// The curve of the chain `points` (mesh vertex positions, in order; first ==
// last for a closed chain) between surfaces `a` and `b`. `start` and `end`
// are the positions of the end vertices (equal for a closed chain); the
// curve passes through them where it can and runs from start to end in the
// chain's direction. Never throws: a kernel failure counts as no curve.
EdgeCurve edge_curve(const FittedSurface& a, const Handle(Geom_Surface)& sa, const FittedSurface& b,
                     const Handle(Geom_Surface)& sb, const std::vector<Vec3>& points, const Vec3& start,
                     const Vec3& end, bool closed, double accept);

// The straight line from `start` to `end` as the curve of a chain of one
// mesh edge, measured against both surfaces like any other (its surface
// deviation is the chord's sag over the curved one). Null curve when the
// ends coincide. Never throws.
EdgeCurve straight_edge_curve(const FittedSurface& a, const FittedSurface& b, const Vec3& start, const Vec3& end);

}  // namespace corvane
