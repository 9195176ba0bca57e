/*
 * Merges nearly coincident vertices in two steps. close_vertex_groups runs one radius query per
 * taking-part vertex over a k-d tree, and UniteHits feeds the hits straight into a shared
 * UnionFind. snap_vertices then rewrites the faces through the resulting index table, which must
 * have an entry for each vertex index the faces use.
 */
#include "mesh/vertex_snap.h"

#include "mesh/mesh_clean.h"
#include "mesh/point_tree.h"
#include "mesh/union_find.h"

#include <cstdint>

namespace corvane {
namespace {

// Result set of one radius query: unites the query vertex with every other
// taking-part vertex of the ball.
struct UniteHits {
    UnionFind& groups;
    const std::vector<char>& movable;
    int self;
    double radius2;
    std::size_t size() const { return 0; }
    bool full() const { return true; }
    double worstDist() const { return radius2; }
    bool addPoint(double dist2, std::uint32_t idx) {
        const int i = static_cast<int>(idx);
        // The comparison is strict: two vertices exactly the distance apart are not united by this
        // hit, though a chain through a third can still join them.
        if (dist2 < radius2 && i != self && (movable.empty() || movable[i])) groups.unite(self, i);
        // True tells nanoflann to go on searching the ball.
        return true;
    }
};

}  // namespace

std::vector<int> close_vertex_groups(const std::vector<Vec3>& vertices, double distance,
                                     const std::vector<char>& movable) {
    UnionFind groups(vertices.size());
    if (distance > 0 && !vertices.empty()) {
        PointCloud cloud{vertices};
        PointTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
        const nanoflann::SearchParams params(32, 0.0f, false);
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            if (!movable.empty() && !movable[v]) continue;
            UniteHits hits{groups, movable, static_cast<int>(v), distance * distance};
            tree.findNeighbors(hits, vertices[v].data(), params);
        }
    }
    std::vector<int> target(vertices.size());
    // When no query ran, each vertex is still its own root and maps to itself.
    for (std::size_t v = 0; v < vertices.size(); ++v) target[v] = groups.find(static_cast<int>(v));
    return target;
}

Mesh snap_vertices(const Mesh& mesh, const std::vector<int>& target) {
    Mesh out;
    out.vertices = mesh.vertices;
    out.faces.reserve(mesh.faces.size());
    for (const Tri& t : mesh.faces) {
        const Tri s{target[t[0]], target[t[1]], target[t[2]]};
        if (s[0] != s[1] && s[1] != s[2] && s[0] != s[2]) out.faces.push_back(s);
    }
    return keep_faces(out, unique_mask(out));
}

}  // namespace corvane
