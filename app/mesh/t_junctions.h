#pragma once
// T-junction splitting: triangle edges split at the vertices that lie on
// them, so that faces tessellated apart share their edges again. Lengths are
// in the unit of the mesh. Vertices are never added or moved. Time
// n log n in the vertices plus the hits found (one k-d tree, point_tree.h,
// serves every pass).

#include "mesh/mesh.h"

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Distance, relative to the bounding-box diagonal, under which the T-junction
// step counts a vertex as lying on an edge.
constexpr double T_JUNCTION_REL_TOL = 2e-06;

// Splits open triangle edges (used by one face only) at vertices of open
// edges lying on them (closer than `tol` to the edge); edges that two or more
// faces share, and vertices inside the surface, are left alone. `tol` defaults to 2e-6 times the mesh's bounding-box diagonal (1.0
// when the diagonal is 0). Vertices are never added or moved; a triangle
// whose edge (a, b) carries vertices h1..hk, ordered by distance from a, is
// replaced in place by (a, h1, c), (h1, h2, c), ..., (hk, b, c) with c its
// third vertex, keeping its winding. Edges shorter than `tol` are never split;
// at most one edge per triangle is split in a pass, and at most `max_passes`
// passes run (a pass that splits nothing ends the search). When anything was
// split, the result is welded and cleared of degenerate and duplicate
// triangles and of unreferenced vertices.
// Returns the mesh and the number of vertices split at (the T-junctions
// fixed); with 0 the mesh returned equals the one passed in.
std::pair<Mesh, long long> fix_t_junctions(const Mesh& mesh, std::optional<double> tol = std::nullopt,
                                           int max_passes = 3);

// fix_t_junctions with the mesh's pairing (half_edge_partners) already built.
std::pair<Mesh, long long> fix_t_junctions_paired(const Mesh& mesh, const std::vector<int>& partner,
                                                  std::optional<double> tol, int max_passes);

// Distance from p to the closed segment a-b; the distance to a when a and b
// are closer than 1e-9.
double _point_segment_dist(const Vec3& p, const Vec3& a, const Vec3& b);

}  // namespace corvane
