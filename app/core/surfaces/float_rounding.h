#pragma once
// How far the rounding of a vertex's stored coordinates moves it: the spread
// an exact export's vertices show about their own surfaces.
//
// A CAD kernel computes each vertex on its surface in double precision; the
// file then stores each coordinate rounded, to float in a binary STL, to a
// number of significant decimal digits in a text one. Each coordinate moves
// by up to half a step of that rounding, evenly spread, so along a unit
// direction n the vertex moves with variance sum_c n_c^2 h_c^2 / 3 (h_c half
// the step at coordinate c). Vertices near the origin move far less than the
// step of the largest coordinate, the bound a single tolerance for the whole
// mesh must take.
//
// The ratio of a patch's residuals to that spread tells an exact surface
// (about 1, a little less for the parameters fitted) from one that only
// approximates a free-form face to within the tolerance (several times
// more: the difference between the two surfaces runs through every vertex).
//
// Units: the mesh's.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Significant decimal digits the mesh's coordinates were written with, read
// from the coordinates themselves: the least count that spells 99 % of them
// exactly (as floats), from up to 3,000 vertices spread over the mesh, when
// at least a fifth of them need that many. 0 when that takes 8 digits or more
// (a binary STL: its floats need up to 9, and 8 round no coarser than a
// float does), when most coordinates are shorter numbers (a grid of round
// values says nothing of how the others were rounded), or when no
// coordinate is non-zero. Linear in the vertices sampled.
int decimal_digits(const Mesh& mesh);

// Step of the rounding at coordinate value `x`: the larger of its float ulp
// and, for `digits` > 0, one unit in the last of that many significant
// digits. 0 for x == 0.
double rounding_step(double x, int digits);

// Root mean square distance of `points` from `s` over the root mean square
// spread along the surface's normal at them: their rounding's, plus an even
// spread of up to `kernel` either side (how closely the kernel that meshed
// the part placed its vertices, before any rounding); 0 without points or
// without spread. Linear in the points.
double rounding_ratio(const FittedSurface& s, const std::vector<Vec3>& points, int digits, double kernel = 0.0);

}  // namespace corvane
