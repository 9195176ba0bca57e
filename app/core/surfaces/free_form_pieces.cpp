#include "core/surfaces/free_form_pieces.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace corvane {

namespace {

constexpr double SAME_TUBE = 2e-4;      // radii closer than this share a tube
constexpr double NEAR_TUBE = 0.2;       // radii closer than this (and not the same) are pieces
constexpr double SMOOTH_DEG = 30.0;     // largest angle between the surfaces along a smooth join
constexpr double TANGENT_RAD = 2e-5;    // surfaces this close along a whole join are tangent: true neighbours

// Radius of the tube a region lies on, or a negative value for none.
double tube_radius(const FittedSurface& s) {
    switch (s.kind) {
        case SurfaceKind::Cylinder:
        case SurfaceKind::Sphere: return s.radius;
        case SurfaceKind::Torus: return s.minor_radius;
        default: return -1.0;
    }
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
    // regions on near tubes.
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
            const FittedSurface& sa = regions[a].surface;
            const FittedSurface& sb = regions[b].surface;
            const double ra = tube_radius(sa), rb = tube_radius(sb);
            const double apart = std::abs(ra - rb) / std::max(ra, rb);
            if (!(apart > SAME_TUBE && apart < NEAR_TUBE)) continue;
            const Tri& t = mesh.faces[f];
            const Vec3 mid = 0.5 * (mesh.vertices[t[k]] + mesh.vertices[t[(k + 1) % 3]]);
            const double c = std::abs(surface_normal(sa, mid).dot(surface_normal(sb, mid)));
            const double angle = std::acos(std::min(1.0, c));
            double& worst = joins.emplace(std::make_pair(a, b), 0.0).first->second;
            worst = std::max(worst, angle);
        }
    }
    for (const auto& [pair, angle] : joins) {
        if (!(angle > TANGENT_RAD && angle <= SMOOTH_DEG * M_PI / 180.0)) continue;
        const auto [a, b] = pair;
        const std::size_t na = regions[a].faces.size(), nb = regions[b].faces.size();
        if (na <= nb) piece[a] = 1;
        if (nb <= na) piece[b] = 1;
    }
    return piece;
}

}  // namespace corvane
