#include "mesh/coplanar_faces.h"

#include "mesh/half_edges.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace corvane {
namespace {

int next_in_face(int h) { return 3 * (h / 3) + (h % 3 + 1) % 3; }

// Unit vectors pointing the same way within `tol` radians.
bool same_direction(const Vec3& a, const Vec3& b, double tol) { return a.dot(b) > 0.0 && a.cross(b).norm() <= tol; }

}  // namespace

std::optional<CoplanarFaces> merge_coplanar_triangles(const Mesh& mesh, const std::vector<int>& partner,
                                                      double angle_tol,
                                                      const std::function<void(std::size_t)>& at_face) {
    const std::size_t nf = mesh.faces.size();
    const auto origin = [&](int h) { return mesh.faces[h / 3][h % 3]; };
    const auto target = [&](int h) { return mesh.faces[h / 3][(h % 3 + 1) % 3]; };

    std::vector<Vec3> normal(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        const Vec3 n = (mesh.vertices[t[1]] - mesh.vertices[t[0]]).cross(mesh.vertices[t[2]] - mesh.vertices[t[0]]);
        const double len = n.norm();
        if (!(len > 0.0)) return std::nullopt;
        normal[f] = n / len;
    }

    CoplanarFaces out;
    out.region.assign(nf, -1);
    std::vector<int> queue;
    for (std::size_t s = 0; s < nf; ++s) {
        if (at_face) at_face(s);
        if (out.region[s] >= 0) continue;
        const int r = static_cast<int>(out.faces.size());
        out.faces.emplace_back();
        out.faces.back().seed = static_cast<int>(s);
        out.region[s] = r;
        queue.assign(1, static_cast<int>(s));
        for (std::size_t q = 0; q < queue.size(); ++q)
            for (int k = 0; k < 3; ++k) {
                const int p = partner[3 * queue[q] + k];
                if (p < 0) return std::nullopt;  // not a closed 2-manifold
                const int g = p / 3;
                if (out.region[g] >= 0 || !same_direction(normal[s], normal[g], angle_tol)) continue;
                out.region[g] = r;
                queue.push_back(g);
            }
    }

    const auto boundary = [&](int h) { return out.region[h / 3] != out.region[partner[h] / 3]; };

    // Boundary edges per vertex (each undirected boundary edge has exactly
    // one half-edge leaving any of its two vertices).
    std::vector<int> degree(mesh.vertices.size(), 0), first_out(mesh.vertices.size(), -1),
        second_out(mesh.vertices.size(), -1);
    for (std::size_t h = 0; h < 3 * nf; ++h) {
        if (!boundary(static_cast<int>(h))) continue;
        const int v = origin(static_cast<int>(h));
        (degree[v]++ == 0 ? first_out[v] : second_out[v]) = static_cast<int>(h);
    }
    std::vector<char> kept(mesh.vertices.size(), 0);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        if (degree[v] == 0) continue;
        if (degree[v] != 2) {
            kept[v] = 1;
            continue;
        }
        // Two boundary edges: v -> x leaves v in one region, v -> y in the
        // other; v lies inside a straight run when x and y are on opposite
        // sides along one line.
        const Vec3& p = mesh.vertices[v];
        const Vec3 a = mesh.vertices[target(first_out[v])] - p, b = p - mesh.vertices[target(second_out[v])];
        kept[v] = !same_direction(a.normalized(), b.normalized(), angle_tol);
    }

    // The boundary half-edge that follows h in its region: turn about h's
    // end vertex through the region's triangles until a boundary edge.
    const auto next_boundary = [&](int h) {
        int g = next_in_face(h);
        while (!boundary(g)) g = next_in_face(partner[g]);
        return g;
    };

    // Chains start at a kept vertex and run to the next kept vertex; the
    // other region meets the same chain backwards, starting at the partner
    // of the chain's last half-edge.
    std::unordered_map<int, int> twin_by_start;   // first half-edge -> chain it runs backwards
    const auto chain_from = [&](int h) -> std::pair<int, bool> {
        std::vector<int> verts{origin(h)};
        int last = h;
        int g = h;
        while (true) {
            verts.push_back(target(g));
            last = g;
            g = next_boundary(g);
            if (kept[origin(g)]) break;
        }
        const auto tw = twin_by_start.find(h);
        if (tw != twin_by_start.end()) return {tw->second, true};
        const int id = static_cast<int>(out.chains.size());
        out.chains.push_back(std::move(verts));
        twin_by_start.emplace(partner[last], id);
        return {id, false};
    };

    std::vector<char> seen(3 * nf, 0);
    std::vector<std::vector<std::vector<int>>> region_loops(out.faces.size());  // half-edge loops
    for (std::size_t h0 = 0; h0 < 3 * nf; ++h0) {
        if (seen[h0] || !boundary(static_cast<int>(h0))) continue;
        std::vector<int> loop;
        int h = static_cast<int>(h0);
        do {
            seen[h] = 1;
            loop.push_back(h);
            h = next_boundary(h);
        } while (h != static_cast<int>(h0));
        // Split where the loop passes a vertex twice: each time a vertex
        // comes round again, the half-edges since its last visit close a
        // loop of their own.
        std::vector<int> stack;
        std::unordered_map<int, std::size_t> at;  // vertex -> position in stack
        std::vector<std::vector<int>>& loops = region_loops[out.region[h0 / 3]];
        for (int e : loop) {
            const int v = origin(e);
            const auto it = at.find(v);
            if (it != at.end()) {
                // The erase below removes `it` itself: keep its position first.
                const std::size_t pos = it->second;
                std::vector<int> piece(stack.begin() + static_cast<std::ptrdiff_t>(pos), stack.end());
                for (int x : piece) at.erase(origin(x));
                stack.resize(pos);
                loops.push_back(std::move(piece));
            }
            at[v] = stack.size();
            stack.push_back(e);
        }
        if (!stack.empty()) loops.push_back(std::move(stack));
    }

    for (std::size_t r = 0; r < out.faces.size(); ++r) {
        CoplanarFaces::Face& face = out.faces[r];
        const Tri& st = mesh.faces[face.seed];
        const Vec3 n = normal[face.seed];
        const Vec3& o = mesh.vertices[st[0]];
        int outer = -1;
        for (std::size_t i = 0; i < region_loops[r].size(); ++i) {
            const std::vector<int>& loop = region_loops[r][i];
            Vec3 area = Vec3::Zero();
            for (int e : loop) {
                area += (mesh.vertices[origin(e)] - o).cross(mesh.vertices[target(e)] - o);
                face.off_plane = std::max(face.off_plane, std::abs((mesh.vertices[origin(e)] - o).dot(n)));
            }
            if (area.dot(n) > 0.0) {
                if (outer >= 0) return std::nullopt;
                outer = static_cast<int>(i);
            }
        }
        if (outer < 0) return std::nullopt;
        std::swap(region_loops[r][0], region_loops[r][outer]);

        for (std::vector<int>& loop : region_loops[r]) {
            const auto start = std::find_if(loop.begin(), loop.end(), [&](int e) { return kept[origin(e)] != 0; });
            if (start == loop.end()) return std::nullopt;
            std::rotate(loop.begin(), start, loop.end());
            CoplanarFaces::Loop wire;
            std::size_t kept_count = 0;
            for (std::size_t i = 0; i < loop.size(); ++i)
                if (kept[origin(loop[i])]) {
                    ++kept_count;
                    wire.chains.push_back(chain_from(loop[i]));
                }
            // Fewer than three corners would make coincident straight edges.
            if (kept_count < 3) return std::nullopt;
            face.loops.push_back(std::move(wire));
        }
    }
    return out;
}

}  // namespace corvane
