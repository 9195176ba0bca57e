#include "mesh/half_edges.h"

#include <cstdint>

namespace corvane {

std::vector<int> half_edge_partners(const Mesh& mesh) {
    // Out-going half-edges of every vertex (compressed rows), with their end
    // vertex stored beside them so that the scan below stays sequential.
    const std::size_t nv = mesh.vertices.size();
    const std::size_t nh = mesh.faces.size() * 3;
    std::vector<int> start(nv + 1, 0);
    for (const Tri& t : mesh.faces)
        for (int v : t) ++start[v + 1];
    for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<int> out_h(nh), out_to(nh);
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const Tri& t = mesh.faces[f];
            for (int k = 0; k < 3; ++k) {
                const int slot = fill[t[k]]++;
                out_h[slot] = static_cast<int>(3 * f + k);
                out_to[slot] = t[(k + 1) % 3];
            }
        }
    }

    std::vector<int> partner(nh, HALF_EDGE_BOUNDARY);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Tri& t = mesh.faces[f];
        for (int k = 0; k < 3; ++k) {
            const int h = static_cast<int>(3 * f + k);
            const int a = t[k], b = t[(k + 1) % 3];
            int users = 1, other = -1;
            // Same direction: a -> b in another face.
            for (int s = start[a]; s < start[a + 1]; ++s)
                if (out_to[s] == b && out_h[s] != h) {
                    ++users;
                    other = out_h[s];
                }
            // Opposite direction: b -> a (for a == b this is the loop above).
            if (a != b)
                for (int s = start[b]; s < start[b + 1]; ++s)
                    if (out_to[s] == a) {
                        ++users;
                        other = out_h[s];
                    }
            partner[h] = users == 1 ? HALF_EDGE_BOUNDARY : users == 2 ? other : HALF_EDGE_NONMANIFOLD;
        }
    }
    return partner;
}

bool all_edges_paired(const Mesh& mesh) {
    if (mesh.faces.empty()) return false;
    for (int p : half_edge_partners(mesh))
        if (p < 0) return false;
    return true;
}

}  // namespace corvane
