/*
 * Lists the mesh edges worth drawing, each as a vertex pair with the smaller index first.
 * Half-edges are grouped by edge, and an edge is kept when its two faces bend by more than the
 * given angle or when it does not join exactly two faces.
 */
#include "mesh/feature_edges.h"

#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"

#include <cmath>

namespace corvane {

std::vector<std::array<int, 2>> feature_edges(const Mesh& mesh, double angle_deg) {
    std::vector<std::array<int, 2>> edges;
    if (mesh.faces.empty()) return edges;
    const EdgeGroups groups = group_half_edges(mesh);
    const std::vector<Vec3> normals = face_normals(mesh);
    const double cos_limit = std::cos(angle_deg * 3.14159265358979323846 / 180.0);
    for (std::size_t e = 0; e < groups.edge_count(); ++e) {
        const int first = groups.half_edges[static_cast<std::size_t>(groups.start[e])];
        const int count = groups.start[e + 1] - groups.start[e];
        const Tri& f = mesh.faces[static_cast<std::size_t>(first / 3)];
        int a = f[first % 3], b = f[(first % 3 + 1) % 3];
        if (a == b) continue;  // a face with a repeated index: no edge to draw
        if (a > b) std::swap(a, b);
        // One face means an open border, three or more a branching edge; neither has a single
        // angle to test.
        bool sharp = count != 2;
        if (!sharp) {
            const int second = groups.half_edges[static_cast<std::size_t>(groups.start[e]) + 1];
            const Vec3& n1 = normals[static_cast<std::size_t>(first / 3)];
            const Vec3& n2 = normals[static_cast<std::size_t>(second / 3)];
            // Cosine falls as the angle grows: at a 30 degree limit (0.866), a right-angled edge
            // (0) is sharp.
            sharp = n1.isZero() || n2.isZero() || n1.dot(n2) < cos_limit;
        }
        if (sharp) edges.push_back({a, b});
    }
    return edges;
}

}  // namespace corvane
