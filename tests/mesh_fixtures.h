#pragma once
// Small meshes built by the mesh tests.

#include "mesh/mesh.h"

#include <array>
#include <utility>
#include <vector>

namespace corvane::fixtures {

// Axis-aligned box from `lo` with edge lengths `size`, welded, 12 triangles
// wound outward. Corner i has x = bit 0, y = bit 1, z = bit 2.
inline Mesh box(const Vec3& lo = Vec3::Zero(), const Vec3& size = Vec3::Ones()) {
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back(lo + Vec3((i & 1) * size.x(), ((i >> 1) & 1) * size.y(), ((i >> 2) & 1) * size.z()));
    m.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return m;
}

// Every triangle with its own three vertices, as an STL file is read.
inline Mesh soup(const Mesh& m) {
    Mesh out;
    out.vertices.reserve(m.faces.size() * 3);
    for (const Tri& f : m.faces) {
        const int base = static_cast<int>(out.vertices.size());
        for (int v : f) out.vertices.push_back(m.vertices[v]);
        out.faces.push_back({base, base + 1, base + 2});
    }
    return out;
}

// Appends `b` to `a` as a separate part.
inline Mesh join(Mesh a, const Mesh& b) {
    const int base = static_cast<int>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (const Tri& f : b.faces) a.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    return a;
}

inline void flip(Mesh& m, int face) { std::swap(m.faces[face][1], m.faces[face][2]); }

// Closed cube [0, k]^3 whose six sides are grids of k x k unit cells in a
// checkerboard: "fine" cells are cut into 2 x 2 sub-cells (8 triangles),
// "coarse" cells into 2 triangles. Every edge of a coarse cell that borders a
// fine one (also across the cube's edges) carries the fine cell's edge
// midpoint: a T-junction. Every triangle has its own three vertices (as an
// STL file is read); all coordinates are multiples of 0.5, so welding is
// exact. About 30 k^2 triangles, wound outward. With `all_coarse` every cell
// is coarse: a plain closed grid of 12 k^2 triangles without T-junctions.
inline Mesh checkerboard_cube(int k, bool all_coarse = false) {
    struct Side {
        Vec3 origin, u, v;  // u x v is the outward normal
    };
    const double K = k;
    const Side sides[6] = {
        {{0, 0, 0}, Vec3::UnitY(), Vec3::UnitX()}, {{0, 0, K}, Vec3::UnitX(), Vec3::UnitY()},
        {{0, 0, 0}, Vec3::UnitX(), Vec3::UnitZ()}, {{0, K, 0}, Vec3::UnitZ(), Vec3::UnitX()},
        {{0, 0, 0}, Vec3::UnitZ(), Vec3::UnitY()}, {{K, 0, 0}, Vec3::UnitY(), Vec3::UnitZ()},
    };
    Mesh m;
    m.vertices.reserve(static_cast<std::size_t>(90) * k * k);
    m.faces.reserve(static_cast<std::size_t>(30) * k * k);
    const auto quad = [&](const Vec3& p, const Vec3& du, const Vec3& dv) {
        for (const auto& tri : {std::array<Vec3, 3>{p, p + du, p + du + dv}, std::array<Vec3, 3>{p, p + du + dv, p + dv}}) {
            const int base = static_cast<int>(m.vertices.size());
            m.vertices.insert(m.vertices.end(), tri.begin(), tri.end());
            m.faces.push_back({base, base + 1, base + 2});
        }
    };
    for (int s = 0; s < 6; ++s) {
        const Side& side = sides[s];
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                const Vec3 p = side.origin + i * side.u + j * side.v;
                if (!all_coarse && (i + j) % 2 == 0) {
                    for (int a = 0; a < 2; ++a)
                        for (int b = 0; b < 2; ++b)
                            quad(p + 0.5 * a * side.u + 0.5 * b * side.v, 0.5 * side.u, 0.5 * side.v);
                } else {
                    quad(p, side.u, side.v);
                }
            }
    }
    return m;
}

}  // namespace corvane::fixtures
