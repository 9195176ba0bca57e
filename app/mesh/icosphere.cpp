/*
 * Builds a sphere from the twelve corners of an icosahedron by splitting every triangle into four,
 * level by level, and pushing new vertices out to the unit sphere. A subdivision count of zero or
 * less leaves the plain icosahedron.
 */
#include "mesh/icosphere.h"

#include "mesh/edge_key.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace corvane {

Mesh icosphere(int subdivisions, double radius) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    Mesh m;
    m.vertices = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    m.faces = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
               {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (auto& v : m.vertices) v.normalize();
    for (int level = 0; level < subdivisions; ++level) {
        // Holds this level's edge midpoints, so that two faces sharing an edge also share the new
        // vertex: level one adds 30 vertices to the 12, not 60.
        std::unordered_map<std::uint64_t, int> midpoint;
        auto mid = [&](int a, int b) {
            const std::uint64_t key = edge_key(a, b);
            auto it = midpoint.find(key);
            if (it != midpoint.end()) return it->second;
            const int idx = static_cast<int>(m.vertices.size());
            m.vertices.push_back(((m.vertices[a] + m.vertices[b]) * 0.5).normalized());
            midpoint.emplace(key, idx);
            return idx;
        };
        std::vector<Tri> next;
        next.reserve(m.faces.size() * 4);
        for (const Tri& f : m.faces) {
            const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        m.faces.swap(next);
    }
    // Scaling comes last because the midpoints are normalized to length 1 at every level.
    for (auto& v : m.vertices) v *= radius;
    return m;
}

}  // namespace corvane
