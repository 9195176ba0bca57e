#pragma once
// Quadric-error decimation of a triangle mesh (meshoptimizer's edge-collapse
// simplifier).

#include "mesh/mesh.h"

#include <cstddef>
#include <optional>

namespace corvane {

// Removes about `fraction` (0 to 1) of the triangles by edge collapses that
// keep the mesh's shape and topology as far as possible. The number of
// triangles asked for is decimation_keep_count(n, fraction). The
// error bound is left open, so only the count stops the collapses; the
// decimator may still stop above the count where no collapse keeps the
// topology (borders, non-manifold parts, a closed part near its minimum).
// No part (faces connected through vertices) disappears: when the collapses
// would leave a part fewer than min(its triangle count, 4) triangles, the
// decimation is run again asking for twice as many triangles, until every
// part keeps enough (at worst nothing is removed). Where the collapses
// fold a piece of surface flat onto itself (two triangles on the same three
// vertices with opposite windings, enclosing nothing), both triangles are
// dropped. Where they leave a triangle without area whose third vertex lies
// on its longest edge (on flat regions), that edge is flipped with the
// neighbouring triangle's, so that the later removal of degenerate triangles
// does not open the mesh. The collapses do not check that a closed mesh stays a 2-manifold:
// at strong reductions two sheets can come to share an edge (an edge of four
// triangles).
//
// Returns the original vertex array unchanged (doubles, same indices; vertices
// no longer used stay in it) with the surviving triangles. Positions are
// handed to the decimator in single precision relative to the bounding-box
// centre; that affects only which collapses it picks, never a coordinate of
// the result. A fraction at or below 0 returns the mesh as it is; at or above
// 1 asks for no triangles. Throws std::invalid_argument for an index outside
// the vertex array or a mesh too large for 32-bit indices.
Mesh decimate_quadric(const Mesh& mesh, double fraction);

// Quadric-error decimation of a closed, consistently wound 2-manifold that
// keeps it one: every edge collapse is tested against the link condition
// first (so no edge comes to be shared by four triangles and no part is
// pinched or collapsed away) and refused when it would turn a triangle over;
// the collapsed edge keeps the end with the smaller quadric error, so the
// result's vertices are original vertices at their exact positions (the
// vertex array is returned unchanged, unused vertices stay in it). Asks for
// decimation_keep_count(n, fraction) triangles and may stop above that where
// no collapse passes the tests (a part is never reduced below a
// tetrahedron). Slower than decimate_quadric (about 12 us per input
// triangle against 2): use it where the result must stay closed.
// Returns std::nullopt when the mesh cannot be laid out as one oriented
// surface per part (an edge not used exactly once in each direction, or a
// vertex whose triangles form more than one fan). Throws
// std::invalid_argument for an index outside the vertex array.
std::optional<Mesh> decimate_closed_manifold(const Mesh& mesh, double fraction);

// The number of triangles decimate_quadric asks for: n * (1 - fraction)
// rounded to the nearest whole number (so that a fraction formed as
// 1 - target / n asks for exactly `target`, which rounding down would miss by
// one), limited to 0..n.
std::size_t decimation_keep_count(std::size_t n, double fraction);

}  // namespace corvane
