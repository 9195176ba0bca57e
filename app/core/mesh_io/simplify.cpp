#include "core/mesh_io/simplify.h"

namespace corvane {

SimplifyOutput simplify_mesh(const Mesh& mesh, long long /*target_faces*/) {
    SimplifyOutput out{mesh, JsonMap::object()};
    out.info["reduced"] = false;
    out.info["faces_before"] = static_cast<long long>(mesh.face_count());
    out.info["faces_after"] = static_cast<long long>(mesh.face_count());
    return out;
}

}  // namespace corvane
