/*
 * Edge questions are answered from half-edge pairings, connectivity questions by union-find.
 * Half-edge h starts at corner h % 3 of face h / 3 and runs to the next corner. For face parts,
 * the half-edges grouped by edge become pairs of adjacent faces, which are then merged.
 */
#include "mesh/mesh_topology.h"

#include "mesh/half_edges.h"
#include "mesh/union_find.h"

#include <algorithm>
#include <numeric>

namespace corvane {
bool is_watertight(const Mesh& mesh) { return all_edges_paired(mesh); }

EdgeSummary summarize_edges(const Mesh& mesh, const std::vector<int>& partner) {
    EdgeSummary s;
    // Without this return an empty mesh would pass all three tests, since the loop finds nothing
    // against them.
    if (mesh.faces.empty()) return s;
    bool all_paired = true, opposed = true;
    for (std::size_t h = 0; h < partner.size(); ++h) {
        const int p = partner[h];
        // An edge without a single partner rules out watertightness but does not touch the winding
        // result: a lone triangle has three boundary edges and is still winding-consistent.
        if (p < 0) {
            all_paired = false;
            if (p == HALF_EDGE_BOUNDARY) ++s.boundary_edges;
            continue;
        }
        const Tri& f = mesh.faces[h / 3];
        const Tri& g = mesh.faces[p / 3];
        // Faces (0,1,2) and (1,0,3) run their shared edge opposite ways and pass; (0,1,2) and
        // (0,1,3) do not.
        if (f[h % 3] != g[(p % 3 + 1) % 3] || f[(h % 3 + 1) % 3] != g[p % 3]) opposed = false;
    }
    s.watertight = all_paired;
    s.winding_consistent = opposed;
    s.closed_oriented = all_paired && opposed;
    return s;
}

bool is_winding_consistent(const Mesh& mesh) { return summarize_edges(mesh, half_edge_partners(mesh)).winding_consistent; }

bool is_closed_oriented_manifold(const Mesh& mesh) {
    return summarize_edges(mesh, half_edge_partners(mesh)).closed_oriented;
}

long long count_boundary_edges(const Mesh& mesh) { return summarize_edges(mesh, half_edge_partners(mesh)).boundary_edges; }

int body_count(const Mesh& mesh) {
    UnionFind uf(mesh.vertices.size());
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const Tri& f : mesh.faces) {
        uf.unite(f[0], f[1]);
        uf.unite(f[1], f[2]);
        used[f[0]] = used[f[1]] = used[f[2]] = true;
    }
    int bodies = 0;
    // Each part has one root; the used test keeps vertices without faces from counting as parts.
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (used[i] && uf.find(static_cast<int>(i)) == static_cast<int>(i)) ++bodies;
    return bodies;
}

std::vector<int> face_components(const Mesh& mesh, int* count) {
    return face_components(mesh.faces.size(), face_adjacency(mesh), count);
}

std::vector<int> face_components(std::size_t face_count, const std::vector<std::pair<int, int>>& adjacency,
                                 int* count) {
    UnionFind uf(face_count);
    for (const auto& [a, b] : adjacency) uf.unite(a, b);
    std::vector<int> comp(face_count, -1);
    std::vector<int> root_id(face_count, -1);
    int next = 0;
    for (std::size_t i = 0; i < face_count; ++i) {
        int r = uf.find(static_cast<int>(i));
        // Numbers a root when its first face comes up: roots 2, 1, 2, 1 give ids 0, 1, 0, 1.
        if (root_id[r] < 0) root_id[r] = next++;
        comp[i] = root_id[r];
    }
    if (count) *count = next;
    return comp;
}

std::vector<std::pair<int, int>> face_adjacency(const Mesh& mesh) { return face_adjacency(group_half_edges(mesh)); }

std::vector<std::pair<int, int>> face_adjacency(const EdgeGroups& groups) {
    // Every pair of faces on one edge is adjacent.
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(groups.half_edges.size() / 2);
    for (std::size_t e = 0; e < groups.edge_count(); ++e)
        for (int i = groups.start[e]; i < groups.start[e + 1]; ++i)
            for (int j = i + 1; j < groups.start[e + 1]; ++j) {
                const int a = groups.half_edges[i] / 3, b = groups.half_edges[j] / 3;
                // Skips a face that meets itself on an edge. The fixed order lets sort and unique
                // merge pairs found through several shared edges.
                if (a != b) pairs.emplace_back(std::min(a, b), std::max(a, b));
            }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

}  // namespace corvane
