#pragma once
// Mesh repair before reconstruction: vertex welding, removal of degenerate and
// duplicate triangles, T-junction splitting, filling of simple holes and
// unification of normals. Lengths are in the unit of the mesh. The mesh passed
// in is never changed.

#include "core/mesh_io/mesh_report.h"
#include "mesh/half_edges.h"
#include "mesh/mesh.h"
#include "mesh/t_junctions.h"

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

struct RepairOutput {
    Mesh mesh;
    MeshReport report;   // file_name "", counters, notes, inspection of `mesh`
    EdgeGroups groups;         // group_half_edges of `mesh`, for the stages after repair
    std::vector<int> partner;  // half_edge_partners of those groups
};

// Runs the repairs in a fixed order and records what they did:
// duplicate_vertices_merged, degenerate_faces_removed (degenerate and
// duplicate triangles together), t_junctions_fixed, normal_faces_fixed and the
// notes (removed triangles, T-junctions, holes, normals, not closed, in this
// order), holes_filled (the boundary loops hole filling closed); the
// inspection fields describe the returned mesh. A failure of hole filling or of normal fixing becomes a note; failures of
// welding, face selection, the T-junction step and the final clean-up
// propagate.
RepairOutput repair_mesh(const Mesh& mesh, bool fill_holes = true);

}  // namespace corvane
