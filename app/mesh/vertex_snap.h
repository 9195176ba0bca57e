#pragma once
// Snapping of vertices that lie closer together than a distance, for meshes
// whose parts were tessellated separately (two faces of a CAD model that touch
// get their own, almost coincident vertices).

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Per vertex, the vertex it snaps to: vertices closer than `distance` (model
// units) to each other are grouped, transitively, and every group is
// represented by its smallest index. Only vertices whose flag in `movable` is
// set take part (an empty `movable` lets every vertex take part). Time
// n log n for the tree plus one radius query per taking part vertex.
std::vector<int> close_vertex_groups(const std::vector<Vec3>& vertices, double distance,
                                     const std::vector<char>& movable = {});

// The mesh with every face re-indexed through `target` (close_vertex_groups):
// positions are not moved, faces that lose a corner (two of their corners
// snap together) are dropped, and so are faces with the same three corners
// as an earlier face. Vertices stay in place and in order (unreferenced ones
// included), so vertex indices keep their meaning.
Mesh snap_vertices(const Mesh& mesh, const std::vector<int>& target);

}  // namespace corvane
