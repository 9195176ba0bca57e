#pragma once
// Mesh import and inspection.
//
// load_mesh reads STL (binary or ASCII, told apart by content) and OBJ into
// one triangle mesh with vertices exactly as stored: nothing merged, nothing
// dropped. OBJ polygons with more than three corners are triangulated by ear
// clipping in their own plane.
//
// Throws InputError for an unsupported extension or a file without
// triangles, MeshReadError for a missing, unreadable, truncated or corrupt
// file (including non-finite coordinates and out-of-range OBJ indices).

#include "core/mesh_io/mesh_report.h"
#include "mesh/mesh.h"

#include <string>
#include <vector>

namespace corvane {

Mesh load_mesh(const std::string& path);

// Edges used by exactly one triangle; 0 for a mesh without triangles.
long long boundary_edge_count(const Mesh& mesh);

// Counts, watertight and winding tests, boundary edges, bodies (1 when the
// count fails), volume (watertight only) and extents rounded to 4 decimals.
MeshReport inspect(const Mesh& mesh, const std::string& file_name = "");

// Fills the inspection fields of an existing record (counters and notes are
// left as they are).
void fill_inspection(MeshReport& report, const Mesh& mesh);
// The same with the mesh's pairing (half_edge_partners) already built;
// throws std::invalid_argument (record untouched) when it does not have the
// shape of a pairing of the mesh (check_pairing_shape in mesh/half_edges.h).
void fill_inspection(MeshReport& report, const Mesh& mesh, const std::vector<int>& partner);

}  // namespace corvane
