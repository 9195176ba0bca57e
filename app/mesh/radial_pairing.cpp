#include "mesh/radial_pairing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {
namespace {

// Faces about an edge closer in angle than this count as lying on one
// another: two bodies whose faces touch back to back, each tessellated on its
// own, so that their chords of one surface part by up to half a facet's arc.
constexpr double NEAR_COINCIDENT = 10.0 * 3.14159265358979323846 / 180.0;

// Resolves one edge of k >= 4 faces (k even). Returns false when the
// directions do not alternate around the edge.
bool pair_radially(const Mesh& mesh, const int* hs, int k, std::vector<int>& partner,
                   std::vector<std::pair<double, int>>& order) {
    const auto from = [&](int h) { return mesh.faces[h / 3][h % 3]; };
    const auto to = [&](int h) { return mesh.faces[h / 3][(h % 3 + 1) % 3]; };
    const auto third = [&](int h) { return mesh.faces[h / 3][(h % 3 + 2) % 3]; };
    const int lo = std::min(from(hs[0]), to(hs[0]));
    const int hi = std::max(from(hs[0]), to(hs[0]));
    const Vec3& a = mesh.vertices[lo];
    const Vec3 d = mesh.vertices[hi] - a;
    const double dd = d.squaredNorm();
    if (!(dd > 0.0)) return false;
    const Vec3 axis = d / std::sqrt(dd);

    // Angle of each face's third vertex about the axis lo -> hi, measured
    // from the first face. A face running lo -> hi has its outward normal
    // at +90 degrees from its own angle, so its material lies toward smaller
    // angles; a face running hi -> lo has its material toward larger ones.
    Vec3 u = Vec3::Zero();
    order.clear();
    for (int i = 0; i < k; ++i) {
        Vec3 w = mesh.vertices[third(hs[i])] - a;
        w -= axis * w.dot(axis);
        if (i == 0) {
            const double n = w.norm();
            if (!(n > 0.0)) return false;
            u = w / n;
        }
        const Vec3 v = axis.cross(u);
        order.emplace_back(std::atan2(w.dot(v), w.dot(u)), hs[i]);
    }
    const auto forward = [&](int i) { return from(order[i].second) == lo; };
    // On equal angles a face running lo -> hi comes first: its material lies
    // toward smaller angles, the other's toward larger ones.
    std::sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first < y.first;
        const bool fx = from(x.second) == lo, fy = from(y.second) == lo;
        if (fx != fy) return fx;
        return x.second < y.second;
    });
    const auto alternates = [&] {
        for (int i = 0; i < k; ++i)
            if (forward(i) == forward((i + 1) % k)) return false;
        return true;
    };
    if (!alternates()) {
        // Faces touching back to back whose chords came out in the wrong
        // order: swap neighbours closer than NEAR_COINCIDENT into that same
        // order (lo -> hi first), closest pairs first, each face once.
        std::vector<std::pair<double, int>> swaps;
        for (int i = 0; i < k; ++i) {
            const int j = (i + 1) % k;
            double gap = order[j].first - order[i].first;
            if (gap < 0) gap += 2.0 * 3.14159265358979323846;
            if (!forward(i) && forward(j) && gap < NEAR_COINCIDENT) swaps.emplace_back(gap, i);
        }
        std::sort(swaps.begin(), swaps.end());
        std::vector<char> moved(k, 0);
        for (const auto& [gap, i] : swaps) {
            const int j = (i + 1) % k;
            if (moved[i] || moved[j]) continue;
            std::swap(order[i].second, order[j].second);
            moved[i] = moved[j] = 1;
        }
        if (!alternates()) return false;
    }
    for (int i = 0; i < k; ++i) {
        if (!forward(i)) continue;
        const int h = order[i].second, g = order[(i + k - 1) % k].second;
        partner[h] = g;
        partner[g] = h;
    }
    return true;
}

}  // namespace

OrientedPairing oriented_partners(const Mesh& mesh, const EdgeGroups& groups) {
    OrientedPairing out;
    out.partner.assign(groups.half_edges.size(), HALF_EDGE_BOUNDARY);
    std::vector<int>& partner = out.partner;
    const auto from = [&](int h) { return mesh.faces[h / 3][h % 3]; };
    std::vector<std::pair<double, int>> order;
    for (std::size_t e = 0; e < groups.edge_count(); ++e) {
        const int b = groups.start[e], k = groups.start[e + 1] - b;
        const int* hs = groups.half_edges.data() + b;
        if (k == 2) {
            if (from(hs[0]) != from(hs[1])) {
                partner[hs[0]] = hs[1];
                partner[hs[1]] = hs[0];
            }
        } else if (k >= 4 && k % 2 == 0) {
            if (pair_radially(mesh, hs, k, partner, order)) ++out.radial_edges;
        }
    }
    out.unpaired = std::count(partner.begin(), partner.end(), HALF_EDGE_BOUNDARY);
    return out;
}

}  // namespace corvane
