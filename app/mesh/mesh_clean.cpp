#include "mesh/mesh_clean.h"

#include "mesh/edge_key.h"
#include "mesh/triangle_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace corvane {
namespace {

// A grid cell by its whole-number coordinates, held as doubles: at any
// coordinate a mesh reader lets through, a cell number can lie beyond the
// range of a 64-bit integer (past about 4.6e10 model units), where converting
// it would be undefined; as a double it is exact wherever doubles are finer
// than the grid, and beyond that every distinct coordinate is a cell of its own.
struct GridKey {
    double x, y, z;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct GridKeyHash {
    std::size_t operator()(const GridKey& k) const {
        std::uint64_t h = bits(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= bits(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= bits(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

// Adding +0 turns a cell number of -0 into +0, so that equal keys hash alike.
double cell(double coordinate) { return std::nearbyint(coordinate / MERGE_GRID) + 0.0; }

GridKey grid_key(const Vec3& p) { return {cell(p.x()), cell(p.y()), cell(p.z())}; }

}  // namespace

Mesh merge_vertices(const Mesh& mesh, bool /*merge_tex_and_normals*/) {
    Mesh out;
    std::unordered_map<GridKey, int, GridKeyHash> index;
    index.reserve(mesh.vertices.size());
    std::vector<int> remap(mesh.vertices.size(), -1);
    // Survivors are numbered in order of first occurrence among the vertices.
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        auto [it, inserted] = index.emplace(grid_key(mesh.vertices[i]), static_cast<int>(out.vertices.size()));
        if (inserted) out.vertices.push_back(mesh.vertices[i]);
        remap[i] = it->second;
    }
    out.faces.reserve(mesh.faces.size());
    for (const Tri& f : mesh.faces) out.faces.push_back({remap[f[0]], remap[f[1]], remap[f[2]]});
    return out;
}

std::vector<bool> nondegenerate_mask(const Mesh& mesh) {
    std::vector<bool> mask(mesh.faces.size(), false);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Tri& f = mesh.faces[i];
        if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;
        mask[i] = !is_degenerate_triangle(mesh.vertices[f[0]], mesh.vertices[f[1]], mesh.vertices[f[2]]);
    }
    return mask;
}

namespace {

// Whether two faces on the same three vertices run them the same way round.
bool same_winding(const Tri& a, const Tri& b) {
    for (int k = 0; k < 3; ++k)
        if (a[0] == b[k]) return a[1] == b[(k + 1) % 3];
    return false;
}

}  // namespace

std::vector<bool> unique_mask(const Mesh& mesh) {
    struct Key {
        int a, b, c;
        bool operator==(const Key& o) const { return a == o.a && b == o.b && c == o.c; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.a)) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint32_t>(k.b) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint32_t>(k.c) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    std::vector<bool> mask(mesh.faces.size(), false);
    // Per vertex set: the first face on it, and whether a face wound the
    // other way came later.
    std::unordered_map<Key, int, KeyHash> seen;
    seen.reserve(mesh.faces.size());
    std::vector<int> opposite;  // later faces wound against the first one
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        Tri s = mesh.faces[i];
        std::sort(s.begin(), s.end());
        const auto [it, fresh] = seen.emplace(Key{s[0], s[1], s[2]}, static_cast<int>(i));
        mask[i] = fresh;
        if (!fresh && !same_winding(mesh.faces[it->second], mesh.faces[i])) opposite.push_back(static_cast<int>(i));
    }
    if (opposite.empty()) return mask;
    // Two bodies touching face to face: the contact's triangles come twice,
    // wound against each other, and every edge of them is used by at least
    // four faces (the pair and a face of each body). Both are kept there, so
    // that each body stays closed. Elsewhere (a lone pair, a fin) the later
    // one goes, as any duplicate does.
    // Copies of a triangle wound the same way count once.
    std::vector<char> counted(mesh.faces.size(), 0);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) counted[i] = mask[i] ? 1 : 0;
    for (int i : opposite) counted[i] = 1;
    std::unordered_map<std::uint64_t, int> uses;
    uses.reserve(3 * mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        if (!counted[i]) continue;
        const Tri& t = mesh.faces[i];
        for (int k = 0; k < 3; ++k) ++uses[edge_key(t[k], t[(k + 1) % 3])];
    }
    for (int i : opposite) {
        const Tri& t = mesh.faces[i];
        bool contact = true;
        for (int k = 0; k < 3 && contact; ++k) contact = uses[edge_key(t[k], t[(k + 1) % 3])] >= 4;
        // Only the second face on the set: a third one is a duplicate again.
        Tri s = t;
        std::sort(s.begin(), s.end());
        if (contact && seen.at(Key{s[0], s[1], s[2]}) >= 0) {
            mask[i] = true;
            seen[Key{s[0], s[1], s[2]}] = -1;
        }
    }
    return mask;
}

long long keep_faces_in_place(Mesh& mesh, const std::vector<bool>& mask) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i)
        if (i < mask.size() && mask[i]) mesh.faces[kept++] = mesh.faces[i];
    const long long dropped = static_cast<long long>(mesh.faces.size() - kept);
    mesh.faces.resize(kept);
    return dropped;
}

Mesh keep_faces(const Mesh& mesh, const std::vector<bool>& mask) {
    Mesh out = mesh;
    keep_faces_in_place(out, mask);
    return out;
}

long long remove_unreferenced_vertices_in_place(Mesh& mesh) {
    std::vector<int> remap(mesh.vertices.size(), -1);
    for (const Tri& f : mesh.faces)
        for (int v : f) remap[v] = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        if (remap[i] < 0) continue;
        remap[i] = static_cast<int>(kept);
        mesh.vertices[kept++] = mesh.vertices[i];
    }
    const long long removed = static_cast<long long>(mesh.vertices.size() - kept);
    mesh.vertices.resize(kept);
    for (Tri& f : mesh.faces) f = {remap[f[0]], remap[f[1]], remap[f[2]]};
    return removed;
}

Mesh remove_unreferenced_vertices(const Mesh& mesh) {
    Mesh out = mesh;
    remove_unreferenced_vertices_in_place(out);
    return out;
}

long long process_validating_in_place(Mesh& mesh) {
    const int n = static_cast<int>(mesh.vertices.size());
    std::vector<bool> in_range(mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Tri& f = mesh.faces[i];
        in_range[i] = f[0] >= 0 && f[0] < n && f[1] >= 0 && f[1] < n && f[2] >= 0 && f[2] < n;
    }
    long long dropped = keep_faces_in_place(mesh, in_range);
    dropped += keep_faces_in_place(mesh, nondegenerate_mask(mesh));
    dropped += keep_faces_in_place(mesh, unique_mask(mesh));
    remove_unreferenced_vertices_in_place(mesh);
    return dropped;
}

Mesh process_validating(const Mesh& mesh) {
    Mesh out = mesh;
    process_validating_in_place(out);
    return out;
}

}  // namespace corvane
