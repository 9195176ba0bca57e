#include "mesh/mesh_topology.h"

#include "mesh/half_edges.h"
#include "mesh/union_find.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace corvane {
namespace {

inline std::uint64_t edge_key(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}


}  // namespace

bool is_watertight(const Mesh& mesh) { return all_edges_paired(mesh); }

namespace {

// Every edge shared by exactly two faces runs opposite ways in them; with
// `closed` also no edge is a boundary or non-manifold edge.
bool paired_edges_opposed(const Mesh& mesh, bool closed) {
    if (mesh.faces.empty()) return false;
    const std::vector<int> partner = half_edge_partners(mesh);
    for (std::size_t h = 0; h < partner.size(); ++h) {
        const int p = partner[h];
        if (p < 0) {
            if (closed) return false;
            continue;
        }
        const Tri& f = mesh.faces[h / 3];
        const Tri& g = mesh.faces[p / 3];
        if (f[h % 3] != g[(p % 3 + 1) % 3] || f[(h % 3 + 1) % 3] != g[p % 3]) return false;
    }
    return true;
}

}  // namespace

bool is_winding_consistent(const Mesh& mesh) { return paired_edges_opposed(mesh, false); }

bool is_closed_oriented_manifold(const Mesh& mesh) { return paired_edges_opposed(mesh, true); }

long long count_boundary_edges(const Mesh& mesh) {
    if (mesh.faces.empty()) return 0;
    const std::vector<int> partner = half_edge_partners(mesh);
    return std::count(partner.begin(), partner.end(), HALF_EDGE_BOUNDARY);
}

int body_count(const Mesh& mesh) {
    UnionFind uf(mesh.vertices.size());
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const Tri& f : mesh.faces) {
        uf.unite(f[0], f[1]);
        uf.unite(f[1], f[2]);
        used[f[0]] = used[f[1]] = used[f[2]] = true;
    }
    int bodies = 0;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (used[i] && uf.find(static_cast<int>(i)) == static_cast<int>(i)) ++bodies;
    return bodies;
}

std::vector<int> face_components(const Mesh& mesh, int* count) {
    UnionFind uf(mesh.faces.size());
    for (const auto& [a, b] : face_adjacency(mesh)) uf.unite(a, b);
    std::vector<int> comp(mesh.faces.size(), -1);
    std::vector<int> root_id(mesh.faces.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        int r = uf.find(static_cast<int>(i));
        if (root_id[r] < 0) root_id[r] = next++;
        comp[i] = root_id[r];
    }
    if (count) *count = next;
    return comp;
}

std::vector<std::pair<int, int>> face_adjacency(const Mesh& mesh) {
    // Edge -> faces using it; every pair of faces on one edge is adjacent.
    std::unordered_map<std::uint64_t, std::vector<int>> users;
    users.reserve(mesh.faces.size() * 2);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Tri& f = mesh.faces[i];
        for (int k = 0; k < 3; ++k) {
            int a = f[k], b = f[(k + 1) % 3];
            users[edge_key(std::min(a, b), std::max(a, b))].push_back(static_cast<int>(i));
        }
    }
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(mesh.faces.size() * 3 / 2);
    for (const auto& [key, fs] : users)
        for (std::size_t i = 0; i < fs.size(); ++i)
            for (std::size_t j = i + 1; j < fs.size(); ++j)
                if (fs[i] != fs[j]) pairs.emplace_back(std::min(fs[i], fs[j]), std::max(fs[i], fs[j]));
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

}  // namespace corvane
