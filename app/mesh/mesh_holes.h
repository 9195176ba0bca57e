#pragma once
// Filling of simple boundary holes in a triangle mesh.

#include "mesh/mesh.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// Raised by fill_holes for boundary it cannot close.
class HoleFillError : public std::runtime_error {
public:
    explicit HoleFillError(const std::string& text) : std::runtime_error(text) {}
};

// Closes the simple boundary holes of the mesh in place by appending
// triangles; existing faces and vertices are never changed or reordered, and
// no vertex is added.
//
// Boundary edges are the edges used by exactly one face. They are grouped into
// connected loops. A loop is a simple hole when every vertex on it has exactly
// two boundary edges (the loop is a simple cycle) and it can be ear-clipped in
// the plane of its Newell normal into triangles that are not degenerate. Such
// a loop is triangulated with the winding that runs against the majority of
// its boundary edges, i.e. consistent with the faces around it.
//
// A part (faces connected through shared vertices) whose holes are all simple
// but that would enclose no volume once closed (a flat sheet: |volume| at most
// 1e-6 * area^1.5) is not a holed solid; its loops are left open.
//
// Returns true when the mesh is watertight afterwards (every edge used by
// exactly two faces), false otherwise (also for a mesh without faces, or when
// only flat sheets or non-manifold edges keep it open).
//
// Throws HoleFillError when boundary loops remain that are not simple holes
// (vertices with more than two boundary edges, loops that do not triangulate
// in their plane). The simple holes are filled before it throws, so the mesh
// is valid and possibly improved either way. Throws std::invalid_argument for
// a face with an index outside the vertex array (mesh untouched).
bool fill_holes(Mesh& mesh);

// The same with the mesh's pairing (half_edge_partners) already built; it
// describes the faces as they were before the call. Throws
// std::invalid_argument (mesh untouched) when it does not have the shape of
// a pairing of the mesh (check_pairing_shape in half_edges.h).
// `holes_filled`, when given, receives the number of loops closed (also when
// it throws afterwards).
bool fill_holes(Mesh& mesh, const std::vector<int>& partner, long long* holes_filled = nullptr);

}  // namespace corvane
