#pragma once
// Quadric-error decimation to a target triangle count.

#include "core/json.h"
#include "mesh/mesh.h"

namespace corvane {

struct SimplifyOutput {
    Mesh mesh;
    JsonMap info;  // reduced, faces_before, faces_after[, target_faces]
};

SimplifyOutput simplify_mesh(const Mesh& mesh, long long target_faces);

}  // namespace corvane
