#include "core/surfaces/free_form_pieces.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double SAME_TUBE = 2e-4;      // radii closer than this share a tube
constexpr double NEAR_TUBE = 0.2;       // radii closer than this (and not the same) are pieces
constexpr double SMOOTH_DEG = 30.0;     // largest angle between the surfaces at a smooth join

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
    const double smooth = std::cos(SMOOTH_DEG * M_PI / 180.0);
    const int nf = static_cast<int>(mesh.face_count());
    for (int f = 0; f < nf; ++f) {
        const int a = region_of[f];
        if (a < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const int g = pm.neighbour(3 * f + k);
            if (g < 0) continue;
            const int b = region_of[g];
            if (b <= a) continue;  // each pair of regions once per edge, never a region with itself
            const FittedSurface& sa = regions[a].surface;
            const FittedSurface& sb = regions[b].surface;
            const double ra = tube_radius(sa), rb = tube_radius(sb);
            const double apart = std::abs(ra - rb) / std::max(ra, rb);
            if (!(apart > SAME_TUBE && apart < NEAR_TUBE)) continue;
            const Tri& t = mesh.faces[f];
            const Vec3 mid = 0.5 * (mesh.vertices[t[k]] + mesh.vertices[t[(k + 1) % 3]]);
            if (std::abs(surface_normal(sa, mid).dot(surface_normal(sb, mid))) < smooth) continue;
            const std::size_t na = regions[a].faces.size(), nb = regions[b].faces.size();
            if (na <= nb) piece[a] = 1;
            if (nb <= na) piece[b] = 1;
        }
    }
    return piece;
}

}  // namespace corvane
