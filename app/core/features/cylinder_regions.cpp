#include "core/features/cylinder_regions.h"

#include "core/features/circle_fit.h"
#include "core/features/circle_loops.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"
#include "mesh/union_find.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {
namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;
// A group whose mean unit normal is longer than this is essentially flat.
const double FLAT_MEAN_NORMAL = std::cos(10.0 * DEG);
// Pairs of normals the axis vote looks at (about; see the sampling).
constexpr std::int64_t VOTE_PAIRS = 300;
// Cross products shorter than this come from nearly parallel normals.
constexpr double VOTE_MIN_CROSS = 0.3;
// Rescue: passes of shedding, fewest triangles kept, absolute inlier floor.
constexpr int RESCUE_PASSES = 3;
constexpr std::size_t RESCUE_MIN_TRIS = 6;
constexpr double RESCUE_MIN_INLIER_DEV = 1e-4;

// Circle fitted around a given axis to a set of points.
struct AxisFit {
    Vec3 base = Vec3::Zero();  // mean of the points
    Vec3 u1 = Vec3::Zero();    // in-plane frame, perpendicular to the axis
    Vec3 u2 = Vec3::Zero();
    Points2 plane;             // plane coordinates of the points
    CircleFit circle;          // radius 0 when there is no circle (r^2 <= 0)
};

AxisFit fit_around_axis(const Points3& pts, const Vec3& a) {
    AxisFit f;
    for (const Vec3& p : pts) f.base += p;
    if (!pts.empty()) f.base /= static_cast<double>(pts.size());
    const Vec3 t = std::abs(a.x()) < 0.9 ? Vec3(1.0, 0.0, 0.0) : Vec3(0.0, 1.0, 0.0);
    f.u1 = (t - a * t.dot(a)).normalized();
    f.u2 = a.cross(f.u1);
    f.plane.reserve(pts.size());
    for (const Vec3& p : pts) {
        const Vec3 rel = p - f.base;
        const Vec3 perp = rel - rel.dot(a) * a;
        f.plane.emplace_back(perp.dot(f.u1), perp.dot(f.u2));
    }
    f.circle = _fit_circle(f.plane);
    return f;
}

// The fitted circle is a cylinder of the region: a positive radius and every
// point within max_res_ratio of it.
bool fits_cylinder(const AxisFit& f, double max_res_ratio) {
    return f.circle.radius > 0.0 && f.circle.deviation <= max_res_ratio * f.circle.radius;
}

// Distinct vertex indices of the given triangles, ascending.
std::vector<int> distinct_vertices(const std::vector<std::int64_t>& tris, const std::vector<Tri>& faces) {
    std::vector<int> v;
    v.reserve(tris.size() * 3);
    for (std::int64_t t : tris)
        for (int k : faces[static_cast<std::size_t>(t)]) v.push_back(k);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

Points3 positions(const std::vector<int>& ids, const std::vector<Vec3>& vertices) {
    Points3 p;
    p.reserve(ids.size());
    for (int i : ids) p.push_back(vertices[static_cast<std::size_t>(i)]);
    return p;
}

// Axis of the vote: the cross products of sampled pairs of normals, snapped
// to a grid of 0.25, vote for their cell; the cell with the most votes (the
// earliest-voted among equals) wins, and its first cross product is the
// axis. Nothing when no pair voted.
std::optional<Vec3> vote_axis(const std::vector<std::int64_t>& tris, const std::vector<Vec3>& normals) {
    const std::int64_t m = static_cast<std::int64_t>(tris.size());
    if (m < 2) return std::nullopt;
    // Pairs (i, j), i < j, in row-major order; row i holds m-1-i pairs. The
    // pair at position k is found by walking the rows forward as k grows, so
    // the whole walk costs O(m) besides the sampled pairs themselves.
    const std::int64_t total = m * (m - 1) / 2;
    const std::int64_t step = std::max<std::int64_t>(total / VOTE_PAIRS, 1);

    struct Cell {
        int votes;
        Vec3 first;  // the first cross product that voted for the cell
    };
    std::vector<Cell> cells;  // in order of their first vote
    std::map<std::array<long long, 3>, std::size_t> cell_of;
    std::int64_t row = 0, row_start = 0;
    for (std::int64_t k = 0; k < total; k += step) {
        while (k >= row_start + (m - 1 - row)) {
            row_start += m - 1 - row;
            ++row;
        }
        const std::int64_t col = row + 1 + (k - row_start);
        const Vec3& ni = normals[static_cast<std::size_t>(tris[static_cast<std::size_t>(row)])];
        const Vec3& nj = normals[static_cast<std::size_t>(tris[static_cast<std::size_t>(col)])];
        Vec3 c = ni.cross(nj);
        const double len = c.norm();
        if (!(len >= VOTE_MIN_CROSS)) continue;
        c /= len;
        // Snapped to multiples of 0.25 with halves to even; integer cells make
        // -0 and +0 the same cell, while c and -c stay apart.
        const std::array<long long, 3> key{static_cast<long long>(std::nearbyint(c.x() * 4.0)),
                                           static_cast<long long>(std::nearbyint(c.y() * 4.0)),
                                           static_cast<long long>(std::nearbyint(c.z() * 4.0))};
        const auto [it, fresh] = cell_of.emplace(key, cells.size());
        if (fresh)
            cells.push_back({1, c});
        else
            ++cells[it->second].votes;
    }
    if (cells.empty()) return std::nullopt;
    const Cell* best = &cells.front();
    for (const Cell& cell : cells)
        if (cell.votes > best->votes) best = &cell;
    return best->first;
}

}  // namespace

std::optional<RegionRescue> _rescue_region_by_axis_vote(const std::vector<std::int64_t>& tris,
                                                        const std::vector<Tri>& faces,
                                                        const std::vector<Vec3>& vertices,
                                                        const std::vector<Vec3>& normals, double max_res_ratio) {
    const std::optional<Vec3> axis = vote_axis(tris, normals);
    if (!axis) return std::nullopt;

    std::vector<std::int64_t> current = tris;
    std::vector<int> ids = distinct_vertices(current, faces);
    for (int pass = 0; pass < RESCUE_PASSES; ++pass) {
        const AxisFit fit = fit_around_axis(positions(ids, vertices), *axis);
        if (!(fit.circle.radius > 0.0)) return std::nullopt;
        const double limit = std::max(2.0 * max_res_ratio * fit.circle.radius, RESCUE_MIN_INLIER_DEV);
        std::vector<char> inlier(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            inlier[i] = std::abs((fit.plane[i] - fit.circle.center).norm() - fit.circle.radius) < limit;
        auto is_inlier = [&](int v) {
            const auto it = std::lower_bound(ids.begin(), ids.end(), v);
            return inlier[static_cast<std::size_t>(it - ids.begin())] != 0;
        };
        std::vector<std::int64_t> kept;
        kept.reserve(current.size());
        for (std::int64_t t : current) {
            const Tri& f = faces[static_cast<std::size_t>(t)];
            if (is_inlier(f[0]) && is_inlier(f[1]) && is_inlier(f[2])) kept.push_back(t);
        }
        if (kept.size() < RESCUE_MIN_TRIS) return std::nullopt;
        if (kept.size() == current.size()) break;
        current = std::move(kept);
        ids = distinct_vertices(current, faces);
    }

    RegionRescue out;
    out.axis = *axis;
    out.tris = std::move(current);
    out.points = positions(ids, vertices);
    out.mean = Vec3::Zero();
    for (const Vec3& p : out.points) out.mean += p;
    out.mean /= static_cast<double>(out.points.size());
    return out;
}

namespace {

void check_indices(const Mesh& mesh) {
    for (const Tri& f : mesh.faces)
        for (int v : f)
            if (v < 0 || static_cast<std::size_t>(v) >= mesh.vertices.size())
                throw std::out_of_range("triangle vertex index " + std::to_string(v) + " outside the mesh's " +
                                        std::to_string(mesh.vertices.size()) + " vertices");
}

}  // namespace

std::vector<CylinderRegion> detect_cylinder_regions(const Mesh& mesh, double normal_angle_deg, int min_tris,
                                                    double max_res_ratio) {
    check_indices(mesh);
    return detect_cylinder_regions(mesh, face_adjacency(mesh), face_normals(mesh), normal_angle_deg, min_tris,
                                   max_res_ratio);
}

std::vector<CylinderRegion> detect_cylinder_regions(const Mesh& mesh,
                                                    const std::vector<std::pair<int, int>>& adjacency,
                                                    const std::vector<Vec3>& normals, double normal_angle_deg,
                                                    int min_tris, double max_res_ratio) {
    const std::size_t n = mesh.faces.size();
    check_indices(mesh);
    const double cos_t = std::cos(normal_angle_deg * DEG);

    // Region growing across edges whose normals turn by less than the
    // threshold (strictly).
    UnionFind uf(n);
    for (const auto& [a, b] : adjacency)
        if (normals[static_cast<std::size_t>(a)].dot(normals[static_cast<std::size_t>(b)]) > cos_t) uf.unite(a, b);

    // Groups ordered by their smallest triangle, members ascending.
    std::vector<int> group_of_root(n, -1);
    std::vector<std::vector<std::int64_t>> groups;
    for (std::size_t i = 0; i < n; ++i) {
        const int root = uf.find(static_cast<int>(i));
        int& g = group_of_root[static_cast<std::size_t>(root)];
        if (g < 0) {
            g = static_cast<int>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<std::size_t>(g)].push_back(static_cast<std::int64_t>(i));
    }

    std::vector<CylinderRegion> regions;
    for (std::vector<std::int64_t>& group : groups) {
        if (static_cast<std::int64_t>(group.size()) < min_tris) continue;

        Vec3 mean_normal = Vec3::Zero();
        Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
        for (std::int64_t t : group) {
            const Vec3& nt = normals[static_cast<std::size_t>(t)];
            mean_normal += nt;
            scatter += nt * nt.transpose();
        }
        mean_normal /= static_cast<double>(group.size());
        if (mean_normal.norm() > FLAT_MEAN_NORMAL) continue;

        // Eigenvalues come out ascending: the first vector is the direction
        // the normals vary least along, the cylinder's axis.
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(scatter);
        Vec3 axis = eig.eigenvectors().col(0);
        Points3 pts = positions(distinct_vertices(group, mesh.faces), mesh.vertices);
        AxisFit fit = fit_around_axis(pts, axis);

        if (!fits_cylinder(fit, max_res_ratio)) {
            std::optional<RegionRescue> rescue =
                _rescue_region_by_axis_vote(group, mesh.faces, mesh.vertices, normals, max_res_ratio);
            if (!rescue) continue;
            axis = rescue->axis;
            group = std::move(rescue->tris);
            pts = std::move(rescue->points);
            fit = fit_around_axis(pts, axis);
            if (!fits_cylinder(fit, max_res_ratio)) continue;
        }

        CylinderRegion region;
        region.axis = axis;
        region.center = fit.base + fit.circle.center.x() * fit.u1 + fit.circle.center.y() * fit.u2;
        region.radius = fit.circle.radius;
        region.coverage_deg = 360.0 - _angular_coverage(fit.plane, fit.circle.center) / DEG;
        double lo = 0.0, hi = 0.0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double h = (pts[i] - fit.base).dot(axis);
            lo = i == 0 ? h : std::min(lo, h);
            hi = i == 0 ? h : std::max(hi, h);
        }
        region.height = hi - lo;
        region.tris = std::move(group);
        regions.push_back(std::move(region));
    }
    return regions;
}

}  // namespace corvane
