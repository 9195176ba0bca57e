#include "core/mesh_io/simplify.h"

#include "core/kernel_guard.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_decimate.h"
#include "mesh/mesh_normals.h"
#include "mesh/mesh_topology.h"

#include <algorithm>
#include <optional>

namespace corvane {

namespace {

// Weld, then drop unreferenced vertices and degenerate triangles.
Mesh clean_up(const Mesh& decimated) {
    Mesh m = merge_vertices(decimated);
    m = remove_unreferenced_vertices(m);
    m = merge_vertices(m);
    m = keep_faces(m, nondegenerate_mask(m));
    return remove_unreferenced_vertices(m);
}

}  // namespace

double _removal_fraction(long long faces, long long target) {
    return 1.0 - static_cast<double>(target) / static_cast<double>(faces);
}

SimplifyOutput simplify_mesh(const Mesh& mesh, long long target_faces) {
    const long long target = std::max(target_faces, 4LL);
    const long long n = static_cast<long long>(mesh.face_count());
    SimplifyOutput out;
    out.info = JsonMap::object();
    if (n <= target) {
        out.mesh = mesh;
        out.info["reduced"] = false;
        out.info["faces_before"] = n;
        out.info["faces_after"] = n;
        return out;
    }

    const double fraction = _removal_fraction(n, target);
    Mesh m = clean_up(decimate_quadric(mesh, fraction));
    if (!is_closed_oriented_manifold(m) && is_closed_oriented_manifold(mesh)) {
        // The fast collapses pinched or opened a closed mesh somewhere; the
        // slower ones that test the link condition keep it closed.
        if (std::optional<Mesh> closed = decimate_closed_manifold(mesh, fraction)) m = clean_up(*closed);
    }
    // On failure the winding stays as the decimator left it; sewing orients faces.
    (void)guarded([&] { fix_normals(m); });

    out.info["reduced"] = true;
    out.info["faces_before"] = n;
    out.info["faces_after"] = static_cast<long long>(m.face_count());
    out.info["target_faces"] = target;
    out.mesh = std::move(m);
    return out;
}

long long simplify_target_faces(long long face_count, long long percent) {
    return std::max(4LL, static_cast<long long>(static_cast<double>(face_count) * (100 - percent) / 100.0));
}

}  // namespace corvane
