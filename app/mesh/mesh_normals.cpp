#include "mesh/mesh_normals.h"

#include "mesh/half_edges.h"
#include "mesh/radial_pairing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane {

long long fix_normals(Mesh& mesh) {
    std::vector<int> partner = half_edge_partners(mesh);
    return fix_normals(mesh, partner);
}

long long fix_normals(Mesh& mesh, std::vector<int>& partner, const EdgeGroups* groups) {
    const int nv = static_cast<int>(mesh.vertices.size());
    for (const Tri& t : mesh.faces)
        for (int v : t)
            if (v < 0 || v >= nv) throw std::invalid_argument("fix_normals: vertex index out of range");

    const int nf = static_cast<int>(mesh.faces.size());
    if (nf == 0) return 0;

    // Where bodies touch along edges of four or more faces, the parts joined
    // by manifold edges are open pieces of those bodies, and an open piece
    // alone cannot tell which way is out. When the radial pairing closes every
    // body as the faces are wound, the windings already agree: the parts are
    // then the whole bodies, and only a body that is inside out turns.
    const std::vector<int>* across = &partner;
    OrientedPairing radial;
    if (std::find(partner.begin(), partner.end(), HALF_EDGE_NONMANIFOLD) != partner.end()) {
        radial = groups ? oriented_partners(mesh, *groups) : oriented_partners(mesh, group_half_edges(mesh));
        if (radial.unpaired > 0) {
            // The radial pairing reads the material side from the winding:
            // a mesh turned inside out as a whole pairs only once turned back.
            Mesh turned = mesh;
            for (Tri& t : turned.faces) std::swap(t[1], t[2]);
            OrientedPairing back = oriented_partners(turned, group_half_edges(turned));
            if (back.unpaired == 0) {
                back.partner = partners_after_flips(back.partner, std::vector<char>(nf, 1));
                radial = std::move(back);
            }
        }
        if (radial.unpaired == 0) across = &radial.partner;
    }

    // flip[f]: the face's winding is to be reversed. part[f]: its part id.
    std::vector<char> flip(nf, 0);
    std::vector<int> part(nf, -1);
    std::vector<int> queue;
    queue.reserve(nf);
    std::vector<std::pair<int, int>> part_ranges;  // [begin, end) in `order`
    std::vector<int> order;                         // faces grouped by part
    order.reserve(nf);

    int parts = 0;
    for (int seed = 0; seed < nf; ++seed) {
        if (part[seed] >= 0) continue;
        const int id = parts++;
        const int begin = static_cast<int>(order.size());
        queue.clear();
        queue.push_back(seed);
        part[seed] = id;
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
            const int f = queue[qi];
            order.push_back(f);
            const Tri& t = mesh.faces[f];
            for (int k = 0; k < 3; ++k) {
                const int p = (*across)[3 * f + k];
                if (p < 0) continue;
                const int g = p / 3;
                if (part[g] >= 0) continue;
                // Same original direction on the shared edge means the two
                // windings disagree: g then takes the opposite of f's flip.
                const bool same_dir = mesh.faces[g][p % 3] == t[k];
                flip[g] = same_dir ? !flip[f] : flip[f];
                part[g] = id;
                queue.push_back(g);
            }
        }
        part_ranges.emplace_back(begin, static_cast<int>(order.size()));
    }

    // Outward: signed volume of each part about its own centroid.
    for (const auto& [begin, end] : part_ranges) {
        Vec3 centroid = Vec3::Zero();
        Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
        Vec3 hi = -lo;
        for (int i = begin; i < end; ++i)
            for (int v : mesh.faces[order[i]]) {
                const Vec3& p = mesh.vertices[v];
                centroid += p;
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
        centroid /= 3.0 * (end - begin);
        double six_v = 0.0;
        for (int i = begin; i < end; ++i) {
            const int f = order[i];
            const Tri& t = mesh.faces[f];
            const Vec3 a = mesh.vertices[t[0]] - centroid;
            Vec3 b = mesh.vertices[t[1]] - centroid;
            Vec3 c = mesh.vertices[t[2]] - centroid;
            if (flip[f]) std::swap(b, c);
            six_v += a.dot(b.cross(c));
        }
        const double diag = (hi - lo).norm();
        if (std::isfinite(six_v) && six_v / 6.0 < -1e-9 * diag * diag * diag)
            for (int i = begin; i < end; ++i) flip[order[i]] = !flip[order[i]];
    }

    long long flipped = 0;
    for (int f = 0; f < nf; ++f) flipped += flip[f] ? 1 : 0;
    if (flipped == 0) return 0;
    // The new pairing is made before any face turns: should it fail to
    // allocate, mesh and pairing are left as they were, still matching.
    std::vector<int> turned = partners_after_flips(partner, flip);
    for (int f = 0; f < nf; ++f)
        if (flip[f]) std::swap(mesh.faces[f][1], mesh.faces[f][2]);
    partner = std::move(turned);
    return flipped;
}

}  // namespace corvane
