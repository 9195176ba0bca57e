#include "core/mesh_io/repair.h"

#include "core/mesh_io/mesh_import.h"
#include "mesh/edge_key.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_holes.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_normals.h"
#include "mesh/point_tree.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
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
    std::vector<int>& out;

    std::size_t size() const { return out.size(); }
    bool full() const { return true; }
    double worstDist() const { return radius2; }
    bool addPoint(double dist2, std::uint32_t idx) {
        const int i = static_cast<int>(idx);
        if (dist2 < radius2 && i != ia && i != ib && _point_segment_dist(pts[i], pts[ia], pts[ib]) < tol)
            out.push_back(i);
        return true;
    }
};

// Hits per undirected edge, kept across passes (the vertices never move, so
// an edge's hits never change). Open addressing on the key
// edge_key to an int value.
class EdgeHitCache {
public:
    explicit EdgeHitCache(std::size_t expected) { rehash(capacity_for(expected)); }

    // Slot value for the key, or nullptr when absent.
    int* find(std::uint64_t key) {
        std::size_t i = hash(key) & mask_;
        while (keys_[i] != EMPTY) {
            if (keys_[i] == key) return &vals_[i];
            i = (i + 1) & mask_;
        }
        return nullptr;
    }
    void insert(std::uint64_t key, int value) {
        if (2 * (size_ + 1) > keys_.size()) rehash(keys_.size() * 2);
        std::size_t i = hash(key) & mask_;
        while (keys_[i] != EMPTY) i = (i + 1) & mask_;
        keys_[i] = key;
        vals_[i] = value;
        ++size_;
    }
private:
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    static std::size_t capacity_for(std::size_t n) {
        std::size_t c = 64;
        while (c < 2 * n) c *= 2;
        return c;
    }
    static std::size_t hash(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        x ^= x >> 31;
        return static_cast<std::size_t>(x);
    }
    void rehash(std::size_t cap) {
        std::vector<std::uint64_t> old_keys(cap, EMPTY);
        std::vector<int> old_vals(cap, -1);
        old_keys.swap(keys_);
        old_vals.swap(vals_);
        mask_ = cap - 1;
        size_ = 0;
        for (std::size_t i = 0; i < old_keys.size(); ++i)
            if (old_keys[i] != EMPTY) insert(old_keys[i], old_vals[i]);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<int> vals_;
    std::size_t mask_ = 0, size_ = 0;
};

std::string count_text(long long n) { return std::to_string(n); }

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
        SegmentHits result{V, r * r, lo, hi, eps, found};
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
    EdgeHitCache cache(64);
    const auto hits_of = [&](int pass, std::size_t face, int k, int a, int b) -> int {
        if (pass == 0) {
            const std::size_t h = 3 * face + k;
            if (first_pass[h] == UNKNOWN) {
                first_pass[h] = query(a, b);
                if (partner[h] >= 0) first_pass[partner[h]] = first_pass[h];
            }
            return first_pass[h];
        }
        const std::uint64_t key = edge_key(a, b);
        if (int* v = cache.find(key)) return *v;
        const int v = query(a, b);
        cache.insert(key, v);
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
            cache = EdgeHitCache(2 * fresh_count);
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

RepairOutput repair_mesh(const Mesh& mesh, bool fill_holes_on) {
    RepairOutput out;
    MeshReport& rep = out.report;
    const long long v0 = static_cast<long long>(mesh.vertex_count());
    const long long f0 = static_cast<long long>(mesh.face_count());

    // Welding works on a new mesh: the caller's mesh is never touched.
    Mesh m = merge_vertices(mesh, true);
    rep.duplicate_vertices_merged = v0 - static_cast<long long>(m.vertex_count());

    m = keep_faces(m, nondegenerate_mask(m));
    m = keep_faces(m, unique_mask(m));
    m = remove_unreferenced_vertices(m);
    rep.degenerate_faces_removed = f0 - static_cast<long long>(m.face_count());
    if (rep.degenerate_faces_removed > 0)
        rep.notes.push_back("移除了 " + count_text(rep.degenerate_faces_removed) + " 个退化/重复三角面");

    // One pairing serves every step; it is rebuilt only where a step changed
    // the faces (all_edges_paired on it is the watertight test).
    std::vector<int> partner = half_edge_partners(m);
    if (!all_edges_paired(partner)) {
        auto [fixed, count] = fix_t_junctions_paired(m, partner, std::nullopt, 3);
        if (count > 0) {
            m = std::move(fixed);
            partner = half_edge_partners(m);
            rep.t_junctions_fixed = count;
            rep.notes.push_back("修复了 " + count_text(count) + " 处 T 型接头（角落细缝的根源）");
        }
    }

    if (fill_holes_on && !all_edges_paired(partner)) {
        const std::size_t before = m.face_count();
        try {
            if (fill_holes(m, partner)) rep.notes.push_back("自动补上了简单边界孔洞");
        } catch (const std::exception&) {
            rep.notes.push_back("存在复杂破洞，无法自动补齐");
        }
        if (m.face_count() != before) partner = half_edge_partners(m);
    }

    try {
        const std::vector<Vec3> before = face_normals(m);
        fix_normals(m, partner);
        const std::vector<Vec3> after = face_normals(m);
        if (before.size() == after.size()) {
            long long flipped = 0;
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i].dot(after[i]) < -0.5) ++flipped;
            if (flipped > 0) {
                rep.normal_faces_fixed = flipped;
                rep.notes.push_back("修正了 " + count_text(flipped) + " 个三角面的法线朝向");
            }
        }
    } catch (const std::exception&) {
        rep.notes.push_back("法线方向自动统一失败，将依赖缝合阶段的方向修复");
    }

    const std::size_t faces_before = m.face_count();
    m = process_validating(m);
    // The clean-up keeps the faces in order; when it drops none, their
    // half-edges (and so the pairing) are the same.
    if (m.face_count() != faces_before) partner = half_edge_partners(m);
    fill_inspection(rep, m, partner);
    if (!rep.watertight)
        rep.notes.push_back("网格不封闭（" + count_text(rep.boundary_edges) +
                            " 条边界边），缝合阶段将尝试用更大容差闭合；建议先在网格工具里修复破面");
    out.mesh = std::move(m);
    return out;
}

}  // namespace corvane
