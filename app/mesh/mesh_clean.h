#pragma once
// Clean-up operations on a Mesh: vertex merging, face selection, removal of
// unreferenced vertices. Every function returns a new mesh (or a mask) and
// leaves its argument untouched.

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Distance under which two vertices count as coincident when merging: their
// coordinates are compared after rounding to this grid (model units).
constexpr double MERGE_GRID = 1e-8;

// Coincident vertices become one (first occurrence keeps its place, order of
// the survivors follows their first use), faces re-indexed. The mesh carries
// positions only, so merging "also across texture coordinates and normals" is
// the same operation; the flag is kept for callers that state their intent.
Mesh merge_vertices(const Mesh& mesh, bool merge_tex_and_normals = false);

// Per face: true when the face is not degenerate (three distinct indices and
// not is_degenerate_triangle).
std::vector<bool> nondegenerate_mask(const Mesh& mesh);

// Per face: true for the first face of every set of faces that use the same
// three vertex indices, in any order; also for the second face of a set when
// it runs the vertices the other way round and every edge of the triangle is
// used by four or more faces of the mesh: the two sides of a contact where
// bodies touch face to face, each needed to close its own body.
std::vector<bool> unique_mask(const Mesh& mesh);

// Keeps the faces the mask selects, in order (a face past the end of the
// mask goes). Vertices are untouched. The in-place form returns the number
// of faces dropped.
Mesh keep_faces(const Mesh& mesh, const std::vector<bool>& mask);
long long keep_faces_in_place(Mesh& mesh, const std::vector<bool>& mask);

// Removes vertices no face uses and re-indexes faces (vertex order kept).
// The in-place form returns the number of vertices removed.
Mesh remove_unreferenced_vertices(const Mesh& mesh);
long long remove_unreferenced_vertices_in_place(Mesh& mesh);

// Final validating clean-up: drops faces with out-of-range indices, degenerate
// and duplicate faces, and unreferenced vertices. The in-place form returns
// the number of faces dropped.
Mesh process_validating(const Mesh& mesh);
long long process_validating_in_place(Mesh& mesh);

}  // namespace corvane
