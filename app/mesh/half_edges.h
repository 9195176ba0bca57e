#pragma once
// Half-edge pairing of a triangle mesh, shared by hole filling and normal
// fixing.

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Half-edge h = 3 * face + k runs from face[k] to face[(k + 1) % 3].
constexpr int HALF_EDGE_BOUNDARY = -1;     // the edge is used by this face only
constexpr int HALF_EDGE_NONMANIFOLD = -2;  // the edge is used by three or more faces

// Per half-edge, the half-edge of the other face on the same (undirected)
// edge when exactly two faces use that edge, whichever their directions;
// HALF_EDGE_BOUNDARY or HALF_EDGE_NONMANIFOLD otherwise. A face with a
// repeated index pairs its two half-edges on the same vertex pair with each
// other like any two faces would. Indices must be valid (not checked here).
// Linear time and memory (per-vertex lists of out-going half-edges).
std::vector<int> half_edge_partners(const Mesh& mesh);

// Every edge is used by exactly two faces (the watertight test of
// mesh_topology.h, computed from the pairing). False for a mesh without faces.
bool all_edges_paired(const Mesh& mesh);

}  // namespace corvane
