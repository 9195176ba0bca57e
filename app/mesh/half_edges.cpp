/*
 * Finds the faces that share an edge by sorting. Half-edges are bucketed by smaller vertex, sorted
 * into one run per edge, and each run of two is then linked as a pair. The other functions check
 * such a pairing, test it for closedness, or renumber it after faces are reversed.
 */
#include "mesh/half_edges.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {

EdgeGroups group_half_edges(const Mesh& mesh) {
    // Half-edges bucketed by their smaller vertex (compressed rows), each row
    // then sorted by the larger vertex: equal runs are the edges.
    const std::size_t nv = mesh.vertices.size();
    const std::size_t nh = mesh.faces.size() * 3;
    std::vector<int> row(nv + 1, 0);
    // Counts go one slot to the right, so the running sum leaves the start of bucket v in row[v].
    // Faces {0,1,2} and {0,2,3} give row = 0, 4, 5, 6, 6.
    for (const Tri& t : mesh.faces)
        for (int k = 0; k < 3; ++k) ++row[std::min(t[k], t[(k + 1) % 3]) + 1];
    for (std::size_t v = 0; v < nv; ++v) row[v + 1] += row[v];
    std::vector<std::pair<int, int>> entries(nh);  // (larger vertex, half-edge)
    {
        // A copy advances as the buckets fill, because the sorting loop still takes its bounds
        // from row.
        std::vector<int> fill(row.begin(), row.end() - 1);
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const Tri& t = mesh.faces[f];
            for (int k = 0; k < 3; ++k) {
                const int a = t[k], b = t[(k + 1) % 3];
                entries[fill[std::min(a, b)]++] = {std::max(a, b), static_cast<int>(3 * f + k)};
            }
        }
    }
    EdgeGroups g;
    g.half_edges.reserve(nh);
    g.start.reserve(nh / 2 + 2);
    for (std::size_t v = 0; v < nv; ++v) {
        const auto first = entries.begin() + row[v], last = entries.begin() + row[v + 1];
        // Ties on the larger vertex fall back to the half-edge number. Bucket 0 of the example
        // becomes (1,0), (2,2), (2,3), (3,5), so its edges start at 0, 1 and 3.
        std::sort(first, last);
        for (auto it = first; it != last; ++it) {
            if (it == first || it->first != (it - 1)->first) g.start.push_back(static_cast<int>(g.half_edges.size()));
            g.half_edges.push_back(it->second);
        }
    }
    g.start.push_back(static_cast<int>(g.half_edges.size()));
    return g;
}

std::vector<int> half_edge_partners(const EdgeGroups& groups) {
    std::vector<int> partner(groups.half_edges.size(), HALF_EDGE_BOUNDARY);
    for (std::size_t e = 0; e < groups.edge_count(); ++e) {
        const int b = groups.start[e], n = groups.start[e + 1] - b;
        const int* h = groups.half_edges.data() + b;
        // A run of one keeps the boundary value from the initial fill.
        if (n == 2) {
            partner[h[0]] = h[1];
            partner[h[1]] = h[0];
        } else if (n > 2) {
            for (int i = 0; i < n; ++i) partner[h[i]] = HALF_EDGE_NONMANIFOLD;
        }
    }
    return partner;
}

std::vector<int> half_edge_partners(const Mesh& mesh) { return half_edge_partners(group_half_edges(mesh)); }

void check_pairing_shape(const Mesh& mesh, const std::vector<int>& partner, const char* who) {
    const std::size_t n = partner.size();
    bool ok = n == 3 * mesh.faces.size();
    // The cast keeps the comparison signed; against an unsigned n, the negative markers would turn
    // huge and be rejected.
    for (std::size_t h = 0; ok && h < n; ++h) ok = partner[h] < static_cast<long long>(n);
    if (!ok) throw std::invalid_argument(std::string(who) + ": the pairing does not fit the mesh's half-edges");
}

bool all_edges_paired(const std::vector<int>& partner) {
    if (partner.empty()) return false;
    return std::all_of(partner.begin(), partner.end(), [](int p) { return p >= 0; });
}

bool all_edges_paired(const Mesh& mesh) { return !mesh.faces.empty() && all_edges_paired(half_edge_partners(mesh)); }

std::vector<int> partners_after_flips(const std::vector<int>& partner, const std::vector<char>& flipped) {
    // Swapping a face's corners 1 and 2 reverses its half-edges 0 and 2 and
    // swaps their slots; half-edge 1 stays where it is.
    const auto moved = [&](int h) {
        if (h < 0 || !flipped[h / 3]) return h;
        const int k = h % 3;
        return k == 0 ? h + 2 : k == 2 ? h - 2 : h;
    };
    std::vector<int> out(partner.size());
    // Slot and value are both renumbered: with only face 0 flipped, the pair 2-3 becomes 0-3, so
    // out[0] = 3 and out[3] = 0.
    for (std::size_t h = 0; h < partner.size(); ++h) out[moved(static_cast<int>(h))] = moved(partner[h]);
    return out;
}

}  // namespace corvane
