#pragma once
// The edges of a mesh that outline its shape: where two faces meet at a
// sharp angle, and where a face has no neighbour across an edge.

#include "mesh/mesh.h"

#include <array>
#include <vector>

namespace corvane {

// Default angle, in degrees, between the normals of two faces above which
// their common edge is drawn: sharper than the facets of a tessellated
// cylinder (30 degrees at a coarse 12 segments, 12 at 30), gentler than a
// 45-degree chamfer.
constexpr double FEATURE_EDGE_ANGLE_DEG = 40.0;

// The undirected edges {a, b} (a < b, vertex indices of `mesh`) that are
// used by one face only, by three or more faces, or by exactly two faces
// whose unit normals differ by more than `angle_deg` degrees. Faces are
// paired by vertex index: weld the mesh first (merge_vertices) when its
// faces do not share vertices. Faces of zero area have no normal; an edge
// next to one is kept as a sharp edge. Each edge once, ordered by (a, b).
// Time n log(valence); never throws for valid indices.
std::vector<std::array<int, 2>> feature_edges(const Mesh& mesh, double angle_deg = FEATURE_EDGE_ANGLE_DEG);

}  // namespace corvane
