#pragma once
// Quadric-error decimation to a target triangle count.

#include "core/json.h"
#include "mesh/mesh.h"

namespace corvane {

struct SimplifyOutput {
    Mesh mesh;
    JsonMap info;  // reduced, faces_before, faces_after[, target_faces]
};

// Reduces the mesh towards max(target_faces, 4) triangles. With no more
// triangles than that, returns a copy of the mesh and {reduced: false,
// faces_before, faces_after} (both the count). Otherwise the quadric
// decimator (mesh/mesh_decimate.h) removes the fraction
// _removal_fraction(n, target) of the n triangles; the result is welded and
// cleared of unreferenced vertices and degenerate triangles. When the mesh
// passed in is a closed, consistently wound 2-manifold and that result is not
// one, the decimation is done again with the collapses that keep it one
// (decimate_closed_manifold), so reconstruction can build it on shared edges
// without sewing. Then its normals
// are unified per part where possible (a failure there is ignored). Surviving
// vertices keep their exact coordinates. The info is then {reduced: true,
// faces_before: n, faces_after: the count returned, target_faces: the target};
// faces_after may differ from the target (the decimator can stop early).
// Failures of the decimator or the clean-up propagate. The mesh passed in is
// not changed.
SimplifyOutput simplify_mesh(const Mesh& mesh, long long target_faces);

// The triangle target of a reduction by `percent` % (0-95) of `face_count`
// triangles: max(4, face_count * (100 - percent) / 100), truncated, in double
// arithmetic. The one formula of the command line, the window and the
// benchmarks.
long long simplify_target_faces(long long face_count, long long percent);

// 1 - target / faces, in double arithmetic.
double _removal_fraction(long long faces, long long target);

}  // namespace corvane
