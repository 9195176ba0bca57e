#pragma once
// Half-edge pairing of a triangle mesh: the one place where the mesh code
// finds which faces share an edge. Repair builds it once and hands it to the
// steps that need it (T-junctions, hole filling, normal fixing, inspection).

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Half-edge h = 3 * face + k runs from face[k] to face[(k + 1) % 3].
constexpr int HALF_EDGE_BOUNDARY = -1;     // the edge is used by this face only
constexpr int HALF_EDGE_NONMANIFOLD = -2;  // the edge is used by three or more faces

// The half-edges of every undirected edge, side by side: edge e owns
// half_edges[start[e]] .. half_edges[start[e + 1] - 1], in increasing
// half-edge order. Edges are ordered by (smaller vertex, larger vertex).
struct EdgeGroups {
    std::vector<int> start;       // edge count + 1 entries
    std::vector<int> half_edges;  // 3 * face count entries
    std::size_t edge_count() const { return start.empty() ? 0 : start.size() - 1; }
};

// Groups the half-edges by undirected edge. Time n log(valence), linear
// memory. Indices must be valid (not checked here).
EdgeGroups group_half_edges(const Mesh& mesh);

// Per half-edge, the half-edge of the other face on the same (undirected)
// edge when exactly two faces use that edge, whichever their directions;
// HALF_EDGE_BOUNDARY or HALF_EDGE_NONMANIFOLD otherwise. A face with a
// repeated index pairs its two half-edges on the same vertex pair with each
// other like any two faces would. Indices must be valid (not checked here).
std::vector<int> half_edge_partners(const Mesh& mesh);
std::vector<int> half_edge_partners(const EdgeGroups& groups);

// Throws std::invalid_argument unless `partner` has the shape of a pairing
// of `mesh` (3 x faces entries, each a half-edge index or negative), so that
// reading it cannot go out of bounds; `who` starts the message. Whether the
// pairs match the faces is not checked.
void check_pairing_shape(const Mesh& mesh, const std::vector<int>& partner, const char* who);

// Every edge is used by exactly two faces (the watertight test of
// mesh_topology.h, computed from the pairing). False for a mesh without faces.
bool all_edges_paired(const Mesh& mesh);
bool all_edges_paired(const std::vector<int>& partner);

// The pairing after the faces whose flag is set had their winding reversed
// by swapping their second and third index (as fix_normals does): the
// half-edges of such a face are renumbered, the pairs stay the same.
std::vector<int> partners_after_flips(const std::vector<int>& partner, const std::vector<char>& flipped);

}  // namespace corvane
