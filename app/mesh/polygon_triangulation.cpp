#include "mesh/polygon_triangulation.h"

#include "mesh/triangle_shape.h"

#include <algorithm>
#include <cmath>

namespace corvane {

bool triangulate_polygon(const std::vector<Vec3>& vertices, const std::vector<int>& poly, std::vector<Tri>& out) {
    const int n = static_cast<int>(poly.size());
    if (n < 3) return false;
    const auto P = [&](int i) -> const Vec3& { return vertices[poly[i]]; };
    if (n == 3) {
        if (is_degenerate_triangle(P(0), P(1), P(2))) return false;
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
        if (is_degenerate_triangle(P(a), P(i), P(c))) return false;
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
    if (cross(a, i, c) <= eps || is_degenerate_triangle(P(a), P(i), P(c))) return false;
    tris.push_back({poly[a], poly[i], poly[c]});
    out.insert(out.end(), tris.begin(), tris.end());
    return true;
}

}  // namespace corvane
