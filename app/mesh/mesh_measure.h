#pragma once
// Measurements of a Mesh. Units are those of the vertex positions.

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

// Signed enclosed volume (positive for outward winding). Meaningful only for a
// watertight mesh.
double mesh_volume(const Mesh& mesh);

// Sizes x, y, z of the axis-aligned bounding box of the vertices used by
// faces; zeros for a mesh without faces.
Vec3 mesh_extents(const Mesh& mesh);

// Length of the extents vector, or 1.0 when that length is 0.
double mesh_diagonal(const Mesh& mesh);

// One unit normal per face, in face order ((b-a) x (c-a) normalised; a zero
// vector for a face of zero area).
std::vector<Vec3> face_normals(const Mesh& mesh);

}  // namespace corvane
