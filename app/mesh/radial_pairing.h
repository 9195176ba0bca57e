#pragma once
// Pairing of half-edges into closed, consistently wound bodies, also where
// bodies touch along an edge (an edge used by four, six, ... triangles).

#include "mesh/half_edges.h"
#include "mesh/mesh.h"

#include <vector>

namespace corvane {

struct OrientedPairing {
    // Per half-edge, the half-edge of another face that runs the same edge
    // the opposite way on the same body, or HALF_EDGE_BOUNDARY when there is
    // none (see oriented_partners).
    std::vector<int> partner;
    long long unpaired = 0;        // half-edges left without a partner
    long long radial_edges = 0;    // edges of four or more faces that were resolved
};

// Pairs every half-edge with a partner so that each body of the mesh is a
// closed, consistently wound 2-manifold wherever the mesh allows it:
// - an edge of two faces that run it in opposite directions pairs them;
// - an edge of 4, 6, ... faces is resolved radially: its faces are ordered
//   by the angle of their third vertex about the edge, and when the
//   directions alternate around that order each face is paired with its
//   neighbour on its material side (behind its outward normal), so two
//   bodies touching along the edge each keep their own two faces there;
//   faces at one angle (touching back to back) are ordered by their material
//   side, and neighbours closer than 10 degrees that break the alternation
//   are swapped into that order (one surface tessellated twice);
// - an edge of one face, of two faces running it the same way, of an odd
//   number of faces, or whose directions do not alternate stays unpaired.
// Assumes outward winding (as the repair leaves it). Time n log(valence) for
// the grouping plus k log k per edge of k faces. `groups` must come from
// group_half_edges of this very mesh.
OrientedPairing oriented_partners(const Mesh& mesh, const EdgeGroups& groups);

}  // namespace corvane
