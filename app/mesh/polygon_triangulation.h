#pragma once
// The one polygon triangulator of the mesh code: OBJ polygons and hole
// filling both use it.

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Ear clipping of the polygon `poly` (indices into `vertices`, in the winding
// the triangles must have) projected onto the plane of its Newell normal.
// Corners whose triangle would be degenerate (is_degenerate_triangle) are
// never clipped. Appends n - 2 triangles to `out` and returns true; returns
// false and leaves `out` as it was when the polygon has fewer than three
// corners, no plane (a folded or flat outline) or no ear left at some step
// (self-intersecting or degenerate in its plane). Each ear test looks only
// at the non-convex corners filed in a grid near the ear (or at all of them
// when they are fewer), so time is about linear for outlines whose ears are
// small against the polygon; long thin ears across many non-convex corners
// (a comb of long teeth) still cost up to n times that number. Indices must
// be valid (not checked here).
bool triangulate_polygon(const std::vector<Vec3>& vertices, const std::vector<int>& poly, std::vector<Tri>& out);

}  // namespace corvane
