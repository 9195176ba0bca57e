#pragma once
// A guess at the length unit of a mesh file that does not state one.
//
// STL and OBJ carry bare numbers. A part modelled in inches and written
// without scaling looks, read as millimetres, like a part a few millimetres
// across whose outline sits on a grid of thousandths (an inch drawing is
// dimensioned in thousandths). suggests_inches tests exactly that; it is a
// hint for the user, never a reason to change any coordinate.

#include "mesh/mesh.h"

namespace corvane {

// Extents below this (in the file's numbers) count as small.
constexpr double INCH_HINT_MAX_EXTENT = 20.0;
// The grid the outline of an inch part sits on.
constexpr double INCH_HINT_GRID = 0.001;

// True when every extent of the bounding box of the vertices used by faces
// is above 0 and below INCH_HINT_MAX_EXTENT, and the six coordinates of that
// box (minimum and maximum per axis) lie on the INCH_HINT_GRID grid, within
// a hundredth of the grid step (or 1e-6 relative where that is larger).
// False for a mesh without faces. Linear time; never throws.
bool suggests_inches(const Mesh& mesh);

}  // namespace corvane
