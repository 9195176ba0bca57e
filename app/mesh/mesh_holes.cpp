#include "mesh/mesh_holes.h"

#include "mesh/half_edges.h"
#include "mesh/polygon_triangulation.h"
#include "mesh/union_find.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace corvane {
namespace {

// Loops longer than this are not treated as holes (ear clipping is quadratic).
constexpr std::size_t MAX_HOLE_VERTICES = 100000;


}  // namespace

namespace {

void check_indices(const Mesh& mesh) {
    const int nv = static_cast<int>(mesh.vertices.size());
    for (const Tri& t : mesh.faces)
        for (int v : t)
            if (v < 0 || v >= nv) throw std::invalid_argument("fill_holes: vertex index out of range");
}

}  // namespace

bool fill_holes(Mesh& mesh) {
    check_indices(mesh);
    if (mesh.faces.empty()) return false;
    return fill_holes(mesh, half_edge_partners(mesh));
}

bool fill_holes(Mesh& mesh, const std::vector<int>& partner, long long* holes_filled) {
    if (holes_filled) *holes_filled = 0;
    check_indices(mesh);
    check_pairing_shape(mesh, partner, "fill_holes");
    if (mesh.faces.empty()) return false;
    const int nv = static_cast<int>(mesh.vertices.size());
    const auto from = [&](int h) { return mesh.faces[h / 3][h % 3]; };
    const auto to = [&](int h) { return mesh.faces[h / 3][(h % 3 + 1) % 3]; };

    // Boundary graph: its vertices, degrees and (for degree two) both edges.
    std::vector<int> boundary;
    for (int h = 0; h < static_cast<int>(partner.size()); ++h)
        if (partner[h] == HALF_EDGE_BOUNDARY) boundary.push_back(h);
    if (boundary.empty())  // closed, unless some edge has three or more faces
        return std::all_of(partner.begin(), partner.end(), [](int p) { return p >= 0; });

    std::vector<int> degree(nv, 0), adj0(nv, -1), adj1(nv, -1);
    UnionFind loops(nv);
    std::vector<char> self_loop(nv, 0);
    for (int h : boundary) {
        const int a = from(h), b = to(h);
        if (a == b) {
            self_loop[a] = 1;
            continue;
        }
        for (int w : {a, b}) {
            (degree[w] == 0 ? adj0[w] : adj1[w]) = h;
            ++degree[w];
        }
        loops.unite(a, b);
    }
    // A boundary component is simple when all its vertices have degree two.
    std::vector<char> complex_root(nv, 0);
    for (int h : boundary)
        for (int w : {from(h), to(h)})
            if (degree[w] != 2 || self_loop[w]) complex_root[loops.find(w)] = 1;

    // Parts, for the flat-sheet test.
    UnionFind parts(nv);
    for (const Tri& t : mesh.faces) {
        parts.unite(t[0], t[1]);
        parts.unite(t[1], t[2]);
    }

    struct PartFill {
        std::vector<Tri> tris;
        long long loops = 0;  // loops whose triangles are in `tris`
        bool has_complex = false;
    };
    std::unordered_map<int, PartFill> fills;
    std::vector<char> done(partner.size(), 0);
    long long complex_loops = 0;
    std::vector<int> verts;
    for (int h0 : boundary) {
        if (done[h0]) continue;
        const int start = from(h0);
        const int root = loops.find(start);
        PartFill& pf = fills[parts.find(start)];
        if (complex_root[root]) {
            // A complex component is counted once, at its first edge.
            done[h0] = 1;
            if (complex_root[root] == 1) {
                complex_root[root] = 2;
                pf.has_complex = true;
                ++complex_loops;
            }
            continue;
        }
        // Walk the cycle; count edges whose face runs with the walk.
        verts.clear();
        verts.push_back(start);
        done[h0] = 1;
        long long with = 1, against = 0;
        int prev_h = h0, cur = to(h0);
        bool ok = true;
        while (cur != start) {
            if (verts.size() > boundary.size()) {
                ok = false;
                break;
            }
            verts.push_back(cur);
            const int nh = adj0[cur] == prev_h ? adj1[cur] : adj0[cur];
            done[nh] = 1;
            if (from(nh) == cur) {
                ++with;
                cur = to(nh);
            } else {
                ++against;
                cur = from(nh);
            }
            prev_h = nh;
        }
        // New faces must run against the faces along the loop.
        if (with >= against) std::reverse(verts.begin(), verts.end());
        if (!ok || verts.size() > MAX_HOLE_VERTICES || !triangulate_polygon(mesh.vertices, verts, pf.tris)) {
            pf.has_complex = true;
            ++complex_loops;
        } else {
            ++pf.loops;
        }
    }
    // Flat-sheet test for parts that would be closed: volume and area of the
    // part with its fills, about a point of the part.
    struct Measure {
        Vec3 ref;
        double six_v = 0.0, area2 = 0.0;
        bool set = false;
    };
    std::unordered_map<int, Measure> measures;
    for (auto& [root, pf] : fills)
        if (!pf.has_complex && !pf.tris.empty()) measures[root];
    if (!measures.empty()) {
        const auto add = [&](const Tri& t) {
            auto it = measures.find(parts.find(t[0]));
            if (it == measures.end()) return;
            Measure& m = it->second;
            if (!m.set) {
                m.ref = mesh.vertices[t[0]];
                m.set = true;
            }
            const Vec3 a = mesh.vertices[t[0]] - m.ref, b = mesh.vertices[t[1]] - m.ref,
                       c = mesh.vertices[t[2]] - m.ref;
            m.six_v += a.dot(b.cross(c));
            m.area2 += (b - a).cross(c - a).norm();
        };
        for (const Tri& t : mesh.faces) add(t);
        for (auto& [root, pf] : fills)
            if (measures.count(root))
                for (const Tri& t : pf.tris) add(t);
    }

    // Commit in part order so the result does not depend on hashing.
    std::vector<int> roots;
    for (const auto& [root, pf] : fills) roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    for (int root : roots) {
        const PartFill& pf = fills[root];
        auto it = measures.find(root);
        if (it != measures.end()) {
            const double volume = std::abs(it->second.six_v) / 6.0;
            const double area = it->second.area2 / 2.0;
            if (!(volume > 1e-6 * std::pow(area, 1.5))) continue;  // a flat sheet, not a holed solid
        }
        mesh.faces.insert(mesh.faces.end(), pf.tris.begin(), pf.tris.end());
        if (holes_filled) *holes_filled += pf.loops;
    }

    if (complex_loops > 0)
        throw HoleFillError(std::to_string(complex_loops) + " boundary loop(s) are not simple holes");
    return all_edges_paired(mesh);
}

}  // namespace corvane
