#pragma once
// Normal (winding) unification of a triangle mesh.

#include "mesh/half_edges.h"
#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Makes the winding of the mesh consistent and outward, part by part, in
// place. Only the windings change: no face is added, removed or moved, no
// vertex is touched (a flip swaps the face's second and third index).
//
// Parts are the sets of faces connected through manifold edges (edges used by
// exactly two faces); where the mesh has edges of four or more faces and the
// radial pairing (radial_pairing.h) closes every body without a change of
// winding, the parts are those bodies instead. Within a part the first face (lowest index) keeps its
// winding and the others are flipped, breadth first across manifold edges, so
// that every shared edge runs opposite ways in its two faces. Edges used by
// one face or by three or more faces do not propagate. Where a part cannot be
// oriented (a Moebius-like strip) the face reached first wins and the conflict
// stays.
//
// Then each part is turned outward: when its signed volume (measured about
// the part's own centroid) is negative by more than 1e-9 of the cube of the
// part's bounding-box diagonal, all its faces are flipped. For a closed part
// this is the outward orientation; for an open part it is the orientation
// that faces away from the side it mostly wraps, and a flat open part is left
// as it is.
//
// Returns the number of faces whose winding changed. Throws
// std::invalid_argument for a face with an index outside the vertex array.
long long fix_normals(Mesh& mesh);

// The same with the mesh's pairing (half_edge_partners) already built; the
// pairing is updated for the flipped faces (partners_after_flips). `groups`,
// when given, must be group_half_edges of this mesh as passed in; it serves
// the radial pairing instead of a grouping of its own.
long long fix_normals(Mesh& mesh, std::vector<int>& partner, const EdgeGroups* groups = nullptr);

}  // namespace corvane
