#pragma once
// Coplanar merging in mesh space: the triangles of a closed, consistently
// wound 2-manifold grouped into planar regions, each region's boundary traced
// as closed polygons made of shared edge chains, ready to become one planar
// B-rep face per region on shared vertices and edges.
//
// Regions grow from a seed triangle (the first triangle, in face order, not
// yet in a region) across edges to neighbours whose unit normal points the
// same way as the seed's within `angle_tol` radians (|n_seed x n| <= angle_tol
// and n_seed . n > 0); every triangle is compared with the seed, never with
// the neighbour it was reached from, so a region cannot drift round a curved
// surface. The region's plane is the seed triangle's plane.
//
// Between two regions the boundary is cut into chains at the kept vertices:
// a boundary vertex is dropped only where exactly two boundary edges meet and
// they are collinear within `angle_tol`; every other boundary vertex is kept.
// A chain is shared by the two regions it separates (one edge, used once in
// each direction), so no vertex of one side is missing on the other.
//
// Boundary loops follow the triangles' winding (counter-clockwise about the
// plane normal for the outer boundary). Where a region touches itself at a
// vertex, the loop is split there into separate loops, so no loop passes a
// vertex twice.
//
// Linear in the number of triangles (plus a sort-free pass per vertex).

#include "mesh/mesh.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

struct CoplanarFaces {
    struct Loop {
        // (chain index, reversed): the chain runs from its first vertex to its
        // last; reversed means the loop travels it the other way.
        std::vector<std::pair<int, bool>> chains;
    };
    struct Face {
        int seed = -1;              // triangle whose plane the face lies on
        std::vector<Loop> loops;    // outer loop first, then the holes
        double off_plane = 0.0;     // largest distance of a boundary vertex from the plane
    };
    std::vector<int> region;                  // per triangle, its face
    std::vector<Face> faces;                  // per region
    std::vector<std::vector<int>> chains;     // vertex indices, at least two each
};

// Groups the triangles as described above. `partner` is the half-edge
// pairing of the mesh (mesh/half_edges.h); the mesh must be a closed,
// consistently wound 2-manifold with no triangle of zero area. `at_face` (if
// given) is called with each triangle index in face order while regions are
// assigned, for progress. Returns std::nullopt where the regions cannot be
// laid out as plain faces: a region whose boundary has no or more than one
// outer loop (counter-clockwise about its normal), a loop with fewer than
// three kept vertices, or a triangle without a normal. Throws nothing else.
std::optional<CoplanarFaces> merge_coplanar_triangles(const Mesh& mesh, const std::vector<int>& partner,
                                                      double angle_tol,
                                                      const std::function<void(std::size_t)>& at_face = {});

}  // namespace corvane
