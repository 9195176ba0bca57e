#pragma once
#include "mesh/mesh.h"

#include <string>

namespace corvane {

// Writes the mesh as binary STL (float32 coordinates, normals computed).
// Throws std::runtime_error when the file cannot be written.
void export_stl(const Mesh& mesh, const std::string& path);

}  // namespace corvane
