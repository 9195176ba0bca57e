#include "core/surfaces/free_form_pieces.h"

#include "mesh/union_find.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace corvane {

namespace {

constexpr double SAME_TUBE = 2e-4;      // radii closer than this share a tube,
constexpr double SAME_RESIDUALS = 10.0; // as do radii closer than this many times the fits' largest residual
constexpr double NEAR_TUBE = 0.2;       // radii closer than this (and not the same) are pieces
constexpr double SAME_AXIS_DEG = 1.0;   // axes this close (and placed as close as SAME_PLACE) are one axis
constexpr double SAME_PLACE = 0.01;     // of the radius
constexpr double SMOOTH_DEG = 30.0;     // largest angle between the surfaces along a smooth join
constexpr double TANGENT_RAD = 2e-5;    // surfaces this close along a whole join are tangent: true neighbours
constexpr double PIPE_TURN_DEG = 5.0;   // the most a pipe's cylinder pieces turn from one to the next

// Radius of the tube a region lies on, or a negative value for none.
double tube_radius(const FittedSurface& s) {
    switch (s.kind) {
        case SurfaceKind::Cylinder:
        case SurfaceKind::Sphere: return s.radius;
        case SurfaceKind::Torus: return s.minor_radius;
        default: return -1.0;
    }
}

// Whether two surfaces of one kind are one surface fitted twice, a little
// apart: axes parallel within a degree and within a hundredth of the radius
// of each other (a torus also with its major radius within that), centres
// of spheres within a hundredth of the radius. Pieces of a free-form face
// turn their axes from one to the next.
bool fitted_twice(const FittedSurface& a, const FittedSurface& b) {
    if (a.kind != b.kind) return false;
    const double r = std::max(tube_radius(a), tube_radius(b));
    const double near = SAME_PLACE * r;
    if (a.kind == SurfaceKind::Sphere) return (a.origin - b.origin).norm() <= near;
    const Vec3 u = a.axis.normalized(), v = b.axis.normalized();
    if (std::abs(u.dot(v)) < std::cos(SAME_AXIS_DEG * M_PI / 180.0)) return false;
    const Vec3 w = b.origin - a.origin;
    if (a.kind == SurfaceKind::Cylinder) return (w - w.dot(u) * u).norm() <= near;
    return w.norm() <= near && std::abs(std::abs(a.radius) - std::abs(b.radius)) <= near;
}

// Radii closer than this cannot be told apart: SAME_TUBE of the larger, or
// the fits' own residuals.
double same_tube(const FittedSurface& a, const FittedSurface& b) {
    return std::max(SAME_TUBE * std::max(tube_radius(a), tube_radius(b)),
                    SAME_RESIDUALS * std::max(a.max_residual, b.max_residual));
}

// Whether two regions' surfaces lie on tubes of nearly, not exactly, the
// same radius, and are not one surface fitted twice.
bool near_tubes(const FittedSurface& a, const FittedSurface& b) {
    const double ra = tube_radius(a), rb = tube_radius(b);
    const double apart = std::abs(ra - rb);
    return apart > same_tube(a, b) && apart < NEAR_TUBE * std::max(ra, rb) && !fitted_twice(a, b);
}

// Whether two cylinders lie on one tube but turn their axes a little from
// one to the next: a pipe's pieces (a blend of constant radius along a
// curved edge), turning by a few degrees; tubes mitred at a corner meet at
// larger angles.
bool turning_cylinders(const FittedSurface& a, const FittedSurface& b) {
    return a.kind == SurfaceKind::Cylinder && b.kind == SurfaceKind::Cylinder &&
           std::abs(a.radius - b.radius) <= same_tube(a, b) &&
           std::abs(a.axis.normalized().dot(b.axis.normalized())) >= std::cos(PIPE_TURN_DEG * M_PI / 180.0) &&
           !fitted_twice(a, b);
}

}  // namespace

std::vector<char> free_form_pieces(const PatchMesh& pm, const std::vector<SurfaceRegion>& regions) {
    const Mesh& mesh = *pm.mesh;
    std::vector<char> piece(regions.size(), 0);
    std::vector<int> region_of(mesh.face_count(), -1);
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (tube_radius(regions[i].surface) > 0.0)
            for (int f : regions[i].faces) region_of[f] = static_cast<int>(i);
    // The largest angle between the two surfaces along each join of two
    // regions on tubes.
    std::map<std::pair<int, int>, double> joins;
    const int nf = static_cast<int>(mesh.face_count());
    for (int f = 0; f < nf; ++f) {
        const int a = region_of[f];
        if (a < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const int g = pm.neighbour(3 * f + k);
            if (g < 0) continue;
            const int b = region_of[g];
            if (b <= a) continue;  // each edge once, never a region with itself
            const Tri& t = mesh.faces[f];
            const Vec3 mid = 0.5 * (mesh.vertices[t[k]] + mesh.vertices[t[(k + 1) % 3]]);
            const double c =
                std::abs(surface_normal(regions[a].surface, mid).dot(surface_normal(regions[b].surface, mid)));
            double& worst = joins.emplace(std::make_pair(a, b), 0.0).first->second;
            worst = std::max(worst, std::acos(std::min(1.0, c)));
        }
    }
    // Such joins link the pieces of one free-form face into a chain; of each
    // chain only its one largest region stays (none where the largest are
    // tied). Judged pair by pair, two pieces with a smaller one between them
    // both stayed.
    UnionFind chain(regions.size());
    std::vector<char> linked(regions.size(), 0);
    for (const auto& [pair, angle] : joins) {
        const auto [a, b] = pair;
        if (!(angle > TANGENT_RAD && angle <= SMOOTH_DEG * M_PI / 180.0)) continue;
        if (!near_tubes(regions[a].surface, regions[b].surface) &&
            !turning_cylinders(regions[a].surface, regions[b].surface))
            continue;
        chain.unite(a, b);
        linked[a] = linked[b] = 1;
    }
    std::vector<std::size_t> largest(regions.size(), 0);  // per chain (by its root): triangles of its largest
    std::vector<int> tied(regions.size(), 0);             // and how many regions have as many
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!linked[i]) continue;
        const int c = chain.find(static_cast<int>(i));
        const std::size_t n = regions[i].faces.size();
        if (n > largest[c]) {
            largest[c] = n;
            tied[c] = 0;
        }
        if (n == largest[c]) ++tied[c];
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!linked[i]) continue;
        const int c = chain.find(static_cast<int>(i));
        piece[i] = regions[i].faces.size() < largest[c] || tied[c] > 1;
    }
    return piece;
}

}  // namespace corvane
