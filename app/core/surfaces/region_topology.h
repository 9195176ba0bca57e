#pragma once
// Topology of the B-rep faces a segmentation (segmentation.h) makes of a
// closed, consistently wound mesh, read from the mesh alone: which faces meet,
// along which chains of mesh edges, and at which corners.
//
// Every region on an exact surface is one face; every triangle of a Facets
// region is a face of its own. A corner is a vertex (of one body) touching
// three or more faces, or where the boundary of a face passes twice. Boundary
// loops are cut at corners into chains, one chain per run of edges shared by
// the same two faces; a loop without any corner is one closed chain that
// starts and ends at its first vertex, which then becomes a corner of its own
// (touching the two faces). Distances play no part: nothing here looks at
// coordinates.
//
// Loops follow the triangles' winding (counter-clockwise about the outward
// normal for the outer boundary). Linear in the number of triangles, apart
// from one hash lookup per corner.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <utility>
#include <vector>

namespace corvane {

struct RegionTopology {
    struct Chain {
        std::vector<int> vertices;  // mesh vertices in order, at least two; front() == back() when closed
        bool closed = false;        // a whole loop without corners
        int left = -1;              // face whose loop runs the chain forward
        int right = -1;             // face whose loop runs it backwards
        int start = -1, end = -1;   // corners at its two ends (equal when closed)
    };
    struct Corner {
        int vertex = -1;            // mesh vertex
        int body = -1;
        std::vector<int> faces;     // faces touching it, ascending
    };
    struct Loop {
        std::vector<std::pair<int, bool>> chains;  // (chain, travelled backwards)
    };
    struct Face {
        int region = -1;            // segmentation region
        int triangle = -1;          // the triangle of a facet face, else -1
        int body = -1;              // edge-connected part of the mesh
        std::vector<Loop> loops;
    };
    std::vector<int> face_of_triangle;
    std::vector<Face> faces;
    std::vector<Chain> chains;
    std::vector<Corner> corners;
    int body_count = 0;
};

// The topology of `seg` over `mesh`. `partner` must pair every half-edge
// (mesh/half_edges.h) with one of the opposite direction (the mesh's bodies
// closed 2-manifolds, as oriented_partners gives them) and `seg` must label
// every triangle; throws std::invalid_argument otherwise. `facet` (optional,
// per region) forces a region to be taken as facets whatever its kind.
RegionTopology region_topology(const Mesh& mesh, const std::vector<int>& partner, const Segmentation& seg,
                               const std::vector<char>& facet = {});

}  // namespace corvane
