#include "mesh/t_junctions.h"

#include "mesh/edge_key.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "mesh/point_tree.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace {

// Result set of one radius query: keeps the vertices of the ball that lie
// closer than tol to the segment a-b (other than a and b themselves).
// nanoflann hands over squared distances.
struct SegmentHits {
    const std::vector<Vec3>& pts;
    double radius2;
    int ia, ib;
    double tol;
    const std::vector<char>& open_vertex;
    std::vector<int>& out;

    std::size_t size() const { return out.size(); }
    bool full() const { return true; }
    double worstDist() const { return radius2; }
    bool addPoint(double dist2, std::uint32_t idx) {
        const int i = static_cast<int>(idx);
        if (dist2 < radius2 && i != ia && i != ib && open_vertex[i] && _point_segment_dist(pts[i], pts[ia], pts[ib]) < tol)
            out.push_back(i);
        return true;
    }
};

}  // namespace

double _point_segment_dist(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = b - a;
    const double d = ab.dot(ab);
    if (d < 1e-18) return (p - a).norm();
    const double t = std::clamp((p - a).dot(ab) / d, 0.0, 1.0);
    return (p - (a + t * ab)).norm();
}

std::pair<Mesh, long long> fix_t_junctions(const Mesh& mesh, std::optional<double> tol, int max_passes) {
    return fix_t_junctions_paired(mesh, half_edge_partners(mesh), tol, max_passes);
}

std::pair<Mesh, long long> fix_t_junctions_paired(const Mesh& mesh, const std::vector<int>& partner,
                                                  std::optional<double> tol, int max_passes) {
    const std::vector<Vec3>& V = mesh.vertices;
    if (V.empty() || mesh.faces.empty() || max_passes <= 0) return {mesh, 0};
    const double eps = tol ? *tol : mesh_diagonal(mesh) * T_JUNCTION_REL_TOL;

    // The vertices never change between passes, so one tree serves them all.
    PointCloud cloud{V};
    PointTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    const nanoflann::SearchParams params(32, 0.0f, false);

    // Only open edges can be the long side of a T-junction, and only the
    // vertices of open edges can sit in one: an edge that two faces share
    // already closes the surface there, and a vertex inside the surface (a
    // sliver's apex, a body touching another) is no gap.
    std::vector<char> open_vertex(V.size(), 0);
    std::unordered_set<std::uint64_t> open_edges;
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] == HALF_EDGE_BOUNDARY) {
            const Tri& t = mesh.faces[h / 3];
            const int a = t[h % 3], b = t[(h + 1) % 3];
            open_vertex[a] = open_vertex[b] = 1;
            open_edges.insert(edge_key(a, b));
        }
    if (open_edges.empty()) return {mesh, 0};

    std::vector<Tri> F = mesh.faces;
    std::vector<int> store;  // per hit list: its length, then the vertices
    std::vector<int> found;
    std::vector<std::pair<double, int>> order;

    // Vertices closer than eps to the edge (a, b), other than a and b: one
    // radius query around the midpoint. Computed on the segment from the
    // smaller to the larger index, so both faces of an edge see the same
    // hits. Returns the position of the list in `store`, or -1 for none.
    const auto query = [&](int a, int b) -> int {
        const int lo = std::min(a, b), hi = std::max(a, b);
        const Vec3& p = V[lo];
        const Vec3& q = V[hi];
        const Vec3 mid = 0.5 * (p + q);
        const double r = 0.5 * (q - p).norm() + eps;
        found.clear();
        SegmentHits result{V, r * r, lo, hi, eps, open_vertex, found};
        tree.findNeighbors(result, mid.data(), params);
        if (found.empty()) return -1;
        const int at = static_cast<int>(store.size());
        store.push_back(static_cast<int>(found.size()));
        store.insert(store.end(), found.begin(), found.end());
        return at;
    };

    // First pass: the hits of an edge are shared by its two faces through the
    // half-edge pairing. Later passes see only new triangles and remember
    // their edges in a hash table.
    constexpr int UNKNOWN = -2;
    std::vector<int> first_pass(F.size() * 3, UNKNOWN);
    std::unordered_map<std::uint64_t, int> cache;
    const auto hits_of = [&](int pass, std::size_t face, int k, int a, int b) -> int {
        if (pass == 0) {
            const std::size_t h = 3 * face + k;
            if (partner[h] != HALF_EDGE_BOUNDARY) return -1;
            if (first_pass[h] == UNKNOWN) {
                first_pass[h] = query(a, b);
                if (partner[h] >= 0) first_pass[partner[h]] = first_pass[h];
            }
            return first_pass[h];
        }
        const std::uint64_t key = edge_key(a, b);
        if (!open_edges.count(key)) return -1;
        const auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        const int v = query(a, b);
        cache.emplace(key, v);
        return v;
    };

    long long total = 0;
    std::vector<char> fresh(F.size(), 1), next_fresh;
    std::vector<Tri> next;
    for (int pass = 0; pass < max_passes; ++pass) {
        long long pass_count = 0;
        next.clear();
        next_fresh.clear();
        next.reserve(F.size() + F.size() / 8 + 16);
        next_fresh.reserve(next.capacity());
        for (std::size_t i = 0; i < F.size(); ++i) {
            const Tri& t = F[i];
            bool split = false;
            for (int k = 0; k < 3 && fresh[i] && !split; ++k) {
                const int a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
                const Vec3& pa = V[a];
                if ((V[b] - pa).norm() < eps) continue;
                const int h = hits_of(pass, i, k, a, b);
                if (h < 0) continue;
                const int n = store[h];
                order.clear();
                for (int j = 0; j < n; ++j) {
                    const int v = store[h + 1 + j];
                    order.emplace_back((V[v] - pa).norm(), v);
                }
                std::stable_sort(order.begin(), order.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                int p = a;
                for (const auto& [dist, q] : order) {
                    next.push_back({p, q, c});
                    p = q;
                }
                next.push_back({p, b, c});
                next_fresh.resize(next.size(), 1);
                pass_count += n;
                split = true;
            }
            if (!split) {
                next.push_back(t);
                next_fresh.push_back(0);
            }
        }
        F.swap(next);
        fresh.swap(next_fresh);
        total += pass_count;
        if (pass_count == 0) break;
        if (pass == 0) {
            std::vector<int>().swap(first_pass);
            std::size_t fresh_count = 0;
            for (char f : fresh) fresh_count += f;
            cache.reserve(2 * fresh_count);
        }
    }
    if (total == 0) return {mesh, 0};

    Mesh out;
    out.vertices = V;
    out.faces = std::move(F);
    out = merge_vertices(out);
    out = keep_faces(out, nondegenerate_mask(out));
    out = keep_faces(out, unique_mask(out));
    return {remove_unreferenced_vertices(out), total};
}

}  // namespace corvane
