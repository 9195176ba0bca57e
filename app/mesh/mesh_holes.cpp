#include "mesh/mesh_holes.h"

#include "mesh/half_edges.h"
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


// Twice the area of a 3-D triangle is large enough against its longest edge
// that the clean-up passes keep it (they drop below 1e-10).
bool solid_triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double l2 = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
    return l2 > 0.0 && (b - a).cross(c - a).norm() > 1e-8 * l2;
}

// Ear clipping of the polygon `poly` (vertex indices, in the winding the new
// triangles must have) projected onto the plane of its Newell normal.
// Appends the triangles to `out` and returns true, or returns false and
// leaves `out` as it was.
bool triangulate_loop(const Mesh& mesh, const std::vector<int>& poly, std::vector<Tri>& out) {
    const int n = static_cast<int>(poly.size());
    if (n < 3) return false;
    const auto P = [&](int i) -> const Vec3& { return mesh.vertices[poly[i]]; };
    if (n == 3) {
        if (!solid_triangle(P(0), P(1), P(2))) return false;
        out.push_back({poly[0], poly[1], poly[2]});
        return true;
    }

    Vec3 centre = Vec3::Zero();
    for (int i = 0; i < n; ++i) centre += P(i);
    centre /= n;
    Vec3 normal = Vec3::Zero();
    double extent2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vec3 a = P(i) - centre, b = P((i + 1) % n) - centre;
        normal += a.cross(b);
        extent2 = std::max(extent2, a.squaredNorm());
    }
    const double nlen = normal.norm();
    if (!(nlen > 1e-12 * extent2) || !std::isfinite(nlen)) return false;  // no plane: a folded or flat loop
    normal /= nlen;
    // Right-handed (u, v, normal): the polygon runs counter-clockwise in (u, v).
    const Vec3 helper = std::abs(normal.x()) < 0.9 ? Vec3::UnitX() : Vec3::UnitY();
    const Vec3 u = normal.cross(helper).normalized();
    const Vec3 v = normal.cross(u);

    std::vector<double> x(n), y(n);
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (int i = 0; i < n; ++i) {
        const Vec3 d = P(i) - centre;
        x[i] = d.dot(u);
        y[i] = d.dot(v);
        lo_x = std::min(lo_x, x[i]), hi_x = std::max(hi_x, x[i]);
        lo_y = std::min(lo_y, y[i]), hi_y = std::max(hi_y, y[i]);
    }
    const double s2 = (hi_x - lo_x) * (hi_x - lo_x) + (hi_y - lo_y) * (hi_y - lo_y);
    const double eps = 1e-12 * s2;  // area tolerance in the plane

    const auto cross = [&](int a, int b, int c) {
        return (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a]);
    };
    std::vector<int> prev(n), next(n);
    for (int i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    std::vector<char> alive(n, 1), reflex(n, 0);
    std::vector<int> reflex_list;
    for (int i = 0; i < n; ++i)
        if (cross(prev[i], i, next[i]) <= eps) {
            reflex[i] = 1;
            reflex_list.push_back(i);
        }

    const auto is_ear = [&](int i) {
        if (reflex[i]) return false;
        const int a = prev[i], c = next[i];
        if (!solid_triangle(P(a), P(i), P(c))) return false;
        // Only non-convex corners can lie inside a convex corner's triangle;
        // points on its border count as inside.
        for (int j : reflex_list) {
            if (!alive[j] || !reflex[j] || j == a || j == i || j == c) continue;
            if (cross(a, i, j) >= -eps && cross(i, c, j) >= -eps && cross(c, a, j) >= -eps) return false;
        }
        return true;
    };
    const auto update = [&](int i) {
        const bool r = cross(prev[i], i, next[i]) <= eps;
        if (r && !reflex[i]) reflex_list.push_back(i);
        reflex[i] = r;
    };

    std::vector<Tri> tris;
    tris.reserve(n - 2);
    int remaining = n, i = 0, misses = 0;
    while (remaining > 3) {
        if (is_ear(i)) {
            const int a = prev[i], c = next[i];
            tris.push_back({poly[a], poly[i], poly[c]});
            alive[i] = 0;
            next[a] = c;
            prev[c] = a;
            --remaining;
            update(a);
            update(c);
            i = c;
            misses = 0;
            if (reflex_list.size() > 64 && reflex_list.size() > 2 * static_cast<std::size_t>(remaining)) {
                reflex_list.erase(std::remove_if(reflex_list.begin(), reflex_list.end(),
                                                 [&](int j) { return !alive[j] || !reflex[j]; }),
                                  reflex_list.end());
            }
        } else {
            i = next[i];
            if (++misses > remaining) return false;  // no ear left: not a simple polygon in this plane
        }
    }
    const int a = prev[i], c = next[i];
    if (cross(a, i, c) <= eps || !solid_triangle(P(a), P(i), P(c))) return false;
    tris.push_back({poly[a], poly[i], poly[c]});
    out.insert(out.end(), tris.begin(), tris.end());
    return true;
}

}  // namespace

bool fill_holes(Mesh& mesh) {
    const int nv = static_cast<int>(mesh.vertices.size());
    for (const Tri& t : mesh.faces)
        for (int v : t)
            if (v < 0 || v >= nv) throw std::invalid_argument("fill_holes: vertex index out of range");
    if (mesh.faces.empty()) return false;

    const std::vector<int> partner = half_edge_partners(mesh);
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
        if (!ok || verts.size() > MAX_HOLE_VERTICES || !triangulate_loop(mesh, verts, pf.tris)) {
            pf.has_complex = true;
            ++complex_loops;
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
    }

    if (complex_loops > 0)
        throw HoleFillError(std::to_string(complex_loops) + " boundary loop(s) are not simple holes");
    return all_edges_paired(mesh);
}

}  // namespace corvane
