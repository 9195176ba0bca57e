#pragma once
// Edge and connectivity queries over a Mesh.

#include "mesh/mesh.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

using Edge = std::array<int, 2>;

// Three edges per face (in face order: (0,1), (1,2), (2,0)), each with its two
// vertex indices ascending.
std::vector<Edge> edges_sorted(const Mesh& mesh);

// Of a list of index pairs, the positions of the rows that occur exactly once.
std::vector<std::size_t> rows_occurring_once(const std::vector<Edge>& rows);

// Every edge is shared by exactly two faces. False for an empty mesh.
bool is_watertight(const Mesh& mesh);

// Each edge shared by exactly two faces runs opposite ways in them.
bool is_winding_consistent(const Mesh& mesh);

// Closed, consistently wound 2-manifold: every directed edge occurs exactly
// once and its reverse exactly once.
bool is_closed_oriented_manifold(const Mesh& mesh);

// Edges used by exactly one face.
long long count_boundary_edges(const Mesh& mesh);

// Number of connected parts (faces connected through shared vertices).
int body_count(const Mesh& mesh);

// Per face, the id (0..k-1) of its connected part, parts numbered in order
// of their first face. Faces are connected through shared edges.
std::vector<int> face_components(const Mesh& mesh, int* count = nullptr);

// Pairs of indices of faces that share an edge (each pair once, smaller first).
std::vector<std::pair<int, int>> face_adjacency(const Mesh& mesh);

}  // namespace corvane
