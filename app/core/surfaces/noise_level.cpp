/*
 * Computes unit normals, then visits each paired edge once and collects how far its two triangles
 * are from sharing a plane. The collected distances give both the coplanar share and the 10th
 * percentile, and the share decides whether the noise is zero or scaled from the percentile.
 */
#include "core/surfaces/noise_level.h"

#include "core/surfaces/surface_distance.h"

#include <algorithm>
#include <cmath>

namespace corvane {

NoiseMeasure measure_noise(const Mesh& mesh, const std::vector<int>& partner) {
    NoiseMeasure out;
    const std::size_t nf = mesh.face_count();
    std::vector<Vec3> normal(nf, Vec3::Zero());
    double max_coord = 0.0;
    for (const Vec3& v : mesh.vertices) max_coord = std::max(max_coord, v.cwiseAbs().maxCoeff());
    for (std::size_t f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        const Vec3 n = (mesh.vertices[t[1]] - mesh.vertices[t[0]]).cross(mesh.vertices[t[2]] - mesh.vertices[t[0]]);
        const double len = n.norm();
        if (len > 0.0) normal[f] = n / len;
    }
    const double tight = fit_tolerance(max_coord, 0.0, 0.0);
    const double soft = std::cos(30.0 * M_PI / 180.0);
    std::vector<double> dist;
    dist.reserve(partner.size() / 2);
    long long coplanar = 0;
    for (std::size_t h = 0; h < partner.size(); ++h) {
        const int o = partner[h];
        // The pair is handled from its lower half-edge only, so it is counted once.
        if (o < 0 || static_cast<std::size_t>(o) <= h) continue;
        const int f = static_cast<int>(h / 3), g = o / 3;
        if (f == g || normal[f].squaredNorm() == 0.0 || normal[g].squaredNorm() == 0.0) continue;
        if (normal[f].dot(normal[g]) < soft) continue;
        const Tri& tf = mesh.faces[f];
        const Tri& tg = mesh.faces[g];
        // Half-edge k of a triangle runs from corner k to k + 1, leaving k + 2 opposite. For h = 7
        // that is triangle 2, k = 1, far corner 0.
        const Vec3& far_f = mesh.vertices[tf[(h % 3 + 2) % 3]];
        const Vec3& far_g = mesh.vertices[tg[(o % 3 + 2) % 3]];
        const double d1 = std::abs((far_g - mesh.vertices[tf[0]]).dot(normal[f]));
        const double d2 = std::abs((far_f - mesh.vertices[tg[0]]).dot(normal[g]));
        const double d = std::min(d1, d2);
        dist.push_back(d);
        coplanar += d <= tight ? 1 : 0;
    }
    out.pairs = static_cast<long long>(dist.size());
    // Without pairs the noise stays 0, and the division below is avoided.
    if (dist.empty()) return out;
    out.coplanar_fraction = static_cast<double>(coplanar) / static_cast<double>(dist.size());
    // With 250 pairs this picks the 26th smallest distance; with fewer than ten, the smallest.
    const std::size_t k = dist.size() / 10;
    std::nth_element(dist.begin(), dist.begin() + static_cast<std::ptrdiff_t>(k), dist.end());
    out.percentile10 = dist[k];
    out.noise = out.coplanar_fraction >= 0.05 ? 0.0 : 4.0 * out.percentile10;
    return out;
}

}  // namespace corvane
