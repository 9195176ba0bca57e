#include "mesh/polygon_triangulation.h"

#include "mesh/triangle_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvane {

namespace {

// The non-convex corners of a polygon, for the ear tests: in a list and in a
// uniform grid over the polygon's bounding box (about one cell per corner).
// A test looks at the corners in the cells its box meets, or at the whole
// list when that is shorter, so small ears among many corners and large
// ears among few both cost little. Corners are never taken out of the
// cells: a corner clipped or turned convex stays and the caller skips it;
// a corner is filed again only when it turns non-convex again (at most once
// per clip of a neighbour), so the cells hold at most 3 n entries. The list
// is compacted when most of it is dead.
class ReflexCorners {
public:
    ReflexCorners(double lo_x, double lo_y, double hi_x, double hi_y, int n) : lo_x_(lo_x), lo_y_(lo_y) {
        const double w = std::max(hi_x - lo_x, 0.0), h = std::max(hi_y - lo_y, 0.0);
        const int most = 4 * std::max(n, 16);  // cells at most
        const double side = std::sqrt(w * h / std::max(n, 1));
        cols_ = side > 0.0 ? static_cast<int>(std::min<double>(w / side + 1.0, most)) : 1;
        rows_ = side > 0.0 ? static_cast<int>(std::min<double>(h / side + 1.0, most)) : 1;
        while (static_cast<long long>(cols_) * rows_ > most) {  // a thin box: fewer, longer cells
            if (cols_ > rows_) cols_ = std::max(1, cols_ / 2);
            else rows_ = std::max(1, rows_ / 2);
        }
        cell_w_ = w > 0.0 ? w / cols_ : 1.0;
        cell_h_ = h > 0.0 ? h / rows_ : 1.0;
        cells_.resize(static_cast<std::size_t>(cols_) * rows_);
    }

    void insert(int corner, double x, double y) {
        cells_[cell(col(x), row(y))].push_back(corner);
        list_.push_back(corner);
    }

    // Drops dead entries from the list once they are most of it.
    template <class Live>
    void compact(std::size_t remaining, Live live) {
        if (list_.size() > 64 && list_.size() > 2 * remaining)
            list_.erase(std::remove_if(list_.begin(), list_.end(), [&](int j) { return !live(j); }), list_.end());
    }

    // False as soon as `hit` holds for a corner filed where the box
    // {lo_x, lo_y, hi_x, hi_y} could hold it; true otherwise.
    template <class Hit>
    bool none_of(const double (&box)[4], Hit hit) const {
        const int c0 = col(box[0]), c1 = col(box[2]), r0 = row(box[1]), r1 = row(box[3]);
        if (static_cast<double>(c1 - c0 + 1) * (r1 - r0 + 1) > static_cast<double>(list_.size())) {
            for (int j : list_)
                if (hit(j)) return false;
            return true;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                for (int j : cells_[cell(c, r)])
                    if (hit(j)) return false;
        return true;
    }

private:
    // Cell index of a coordinate, clamped to the grid (also for an infinite
    // or undefined coordinate).
    static int index(double t, int count) {
        if (!(t >= 0.0)) return 0;
        if (!(t < count)) return count - 1;
        return static_cast<int>(t);
    }
    int col(double x) const { return index((x - lo_x_) / cell_w_, cols_); }
    int row(double y) const { return index((y - lo_y_) / cell_h_, rows_); }
    std::size_t cell(int c, int r) const { return static_cast<std::size_t>(r) * cols_ + c; }

    double lo_x_, lo_y_, cell_w_ = 1.0, cell_h_ = 1.0;
    int cols_ = 1, rows_ = 1;
    std::vector<std::vector<int>> cells_;
    std::vector<int> list_;
};

// Bounding box of the points p with cross(a, b, p), cross(b, c, p) and
// cross(c, a, p) all >= -eps, for a counter-clockwise triangle a, b, c: the
// triangle bounded by its three sides each moved outward so that the cross
// product there is -eps. Widened by a relative margin for rounding.
void tolerant_triangle_box(const std::vector<double>& x, const std::vector<double>& y, int a, int b, int c, double eps,
                           double (&box)[4]) {
    const int p[3] = {a, b, c};
    // Side k runs from p[k] to p[k+1]: points q with
    // (dx, dy) x (q - p[k]) = -eps, i.e. dx qy - dy qx = dx y0 - dy x0 - eps.
    double A[3], B[3], C[3];
    for (int k = 0; k < 3; ++k) {
        const int s = p[k], t = p[(k + 1) % 3];
        const double dx = x[t] - x[s], dy = y[t] - y[s];
        A[k] = -dy;
        B[k] = dx;
        C[k] = dx * y[s] - dy * x[s] - eps;
    }
    box[0] = box[1] = std::numeric_limits<double>::infinity();
    box[2] = box[3] = -std::numeric_limits<double>::infinity();
    double extent = 0.0;
    for (int k = 0; k < 3; ++k) {
        // Corner between side k-1 and side k.
        const int m = (k + 2) % 3;
        const double det = A[m] * B[k] - A[k] * B[m];
        double qx = x[p[k]], qy = y[p[k]];
        if (det != 0.0) {
            qx = (C[m] * B[k] - C[k] * B[m]) / det;
            qy = (A[m] * C[k] - A[k] * C[m]) / det;
        }
        for (double v : {qx, x[p[k]]}) box[0] = std::min(box[0], v), box[2] = std::max(box[2], v);
        for (double v : {qy, y[p[k]]}) box[1] = std::min(box[1], v), box[3] = std::max(box[3], v);
        extent = std::max({extent, std::abs(qx), std::abs(qy)});
    }
    const double slack = 1e-9 * std::max(extent, std::max(box[2] - box[0], box[3] - box[1]));
    box[0] -= slack, box[1] -= slack, box[2] += slack, box[3] += slack;
    for (double v : box)
        if (!std::isfinite(v)) {  // sides nearly parallel: look everywhere
            const double inf = std::numeric_limits<double>::infinity();
            box[0] = box[1] = -inf;
            box[2] = box[3] = inf;
            return;
        }
}

}  // namespace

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
    ReflexCorners grid(lo_x, lo_y, hi_x, hi_y, n);
    for (int i = 0; i < n; ++i)
        if (cross(prev[i], i, next[i]) <= eps) {
            reflex[i] = 1;
            grid.insert(i, x[i], y[i]);
        }

    const auto is_ear = [&](int i) {
        if (reflex[i]) return false;
        const int a = prev[i], c = next[i];
        if (is_degenerate_triangle(P(a), P(i), P(c))) return false;
        // Only non-convex corners can lie inside a convex corner's triangle;
        // points on its border (within eps) count as inside. The grid hands
        // out the non-convex corners near the triangle, the test decides.
        double box[4];
        tolerant_triangle_box(x, y, a, i, c, eps, box);
        return grid.none_of(box, [&](int j) {
            if (!alive[j] || !reflex[j] || j == a || j == i || j == c) return false;
            return cross(a, i, j) >= -eps && cross(i, c, j) >= -eps && cross(c, a, j) >= -eps;
        });
    };
    const auto update = [&](int i) {
        const bool r = cross(prev[i], i, next[i]) <= eps;
        if (r && !reflex[i]) grid.insert(i, x[i], y[i]);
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
            grid.compact(static_cast<std::size_t>(remaining), [&](int j) { return alive[j] && reflex[j]; });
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
