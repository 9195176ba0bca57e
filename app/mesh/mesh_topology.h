#pragma once
// Edge and connectivity queries over a Mesh.

#include "mesh/half_edges.h"
#include "mesh/mesh.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

// Every edge is shared by exactly two faces. False for an empty mesh.
bool is_watertight(const Mesh& mesh);

// Each edge shared by exactly two faces runs opposite ways in them.
bool is_winding_consistent(const Mesh& mesh);

// Closed, consistently wound 2-manifold: every directed edge occurs exactly
// once and its reverse exactly once.
bool is_closed_oriented_manifold(const Mesh& mesh);

// Edges used by exactly one face.
long long count_boundary_edges(const Mesh& mesh);

// The three edge tests above at once, from a pairing already built
// (half_edge_partners of this very mesh).
struct EdgeSummary {
    bool watertight = false;          // is_watertight
    bool winding_consistent = false;  // is_winding_consistent
    bool closed_oriented = false;     // is_closed_oriented_manifold
    long long boundary_edges = 0;     // count_boundary_edges
};
EdgeSummary summarize_edges(const Mesh& mesh, const std::vector<int>& partner);

// Number of connected parts (faces connected through shared vertices).
int body_count(const Mesh& mesh);

// Per face, the id (0..k-1) of its connected part, parts numbered in order
// of their first face. Faces are connected through shared edges.
std::vector<int> face_components(const Mesh& mesh, int* count = nullptr);
// The same from the face adjacency already built (face_adjacency of a mesh
// of `face_count` faces).
std::vector<int> face_components(std::size_t face_count, const std::vector<std::pair<int, int>>& adjacency,
                                 int* count = nullptr);

// Pairs of indices of faces that share an edge (each pair once, smaller first).
std::vector<std::pair<int, int>> face_adjacency(const Mesh& mesh);
// The same from the half-edge groups already built (group_half_edges).
std::vector<std::pair<int, int>> face_adjacency(const EdgeGroups& groups);

}  // namespace corvane
