#pragma once
// The exact surfaces of a segmentation (segmentation.h) as kernel surfaces,
// and the closest point on each, computed in closed form.
//
// Units: those of the mesh. Nothing here throws except where stated.

#include "core/surfaces/segmentation.h"
#include "core/surfaces/surface_distance.h"  // signed distance and normal of a fitted surface
#include "mesh/mesh.h"

#include <Geom_Surface.hxx>
#include <Standard_Handle.hxx>

namespace corvane {

// The closest point of `s` to p (for a cone, on its nappe's full generatrix
// line; for a point on the axis, any of the nearest). Not for Facets.
Vec3 closest_point(const FittedSurface& s, const Vec3& p);

// The plane through three points, normal along (b - a) x (c - a), as a
// FittedSurface with zero residuals; a degenerate triangle gets the z axis.
FittedSurface triangle_surface(const Vec3& a, const Vec3& b, const Vec3& c);

// The kernel surface of `s`. `toward` is a point of the region (its
// centroid): it places the reference of a cone at the region's height, so
// that the cone's parameters stay away from the apex, and turns a sphere so
// that the region lies about its equator, opposite the seam (a cap smaller
// than a hemisphere then needs neither seam nor pole). The plane's normal is
// `s.axis`; the axis of the other surfaces is `s.axis`. A sphere's poles lie
// along `pole` made perpendicular to the region's direction (the direction
// in which the region spreads least), or along any such perpendicular when
// `pole` is zero; with `pole_is_axis`, the north pole lies along `pole`
// itself (a region covering more than a hemisphere: its poles inside it or
// in its openings). Raises Standard_ConstructionError on degenerate
// parameters.
Handle(Geom_Surface) make_surface(const FittedSurface& s, const Vec3& toward, const Vec3& pole = Vec3::Zero(),
                                  bool pole_is_axis = false);

}  // namespace corvane
