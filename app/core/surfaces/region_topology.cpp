/*
 * Turns region labels on triangles into faces, boundary loops, shared chains and corners by index
 * arithmetic, half-edge h being corner h % 3 of triangle h / 3. Triangles get their faces and
 * bodies first, then a pass over the vertices finds the corners, and last the boundary of each
 * face is walked and cut there. The order matters: the boundary test reads the face labels, and
 * the cutting reads the corners. The two faces along a chain share one record, which the second to
 * reach it looks up by half-edge and marks as travelled backwards.
 */
#include "core/surfaces/region_topology.h"

#include "mesh/union_find.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace corvane {
namespace {

// Wraps within the triangle: 4 goes to 5, and 5 goes back to 3.
int next_in_face(int h) { return 3 * (h / 3) + (h % 3 + 1) % 3; }

}  // namespace

RegionTopology region_topology(const Mesh& mesh, const std::vector<int>& partner, const Segmentation& seg,
                               const std::vector<char>& facet) {
    const int nf = static_cast<int>(mesh.faces.size());
    if (partner.size() != 3 * mesh.faces.size()) throw std::invalid_argument("region_topology: pairing size");
    if (seg.region_of_face.size() != mesh.faces.size()) throw std::invalid_argument("region_topology: labels size");
    // Range and symmetry are settled here once, since everything below indexes with partner[h]
    // without a test.
    for (std::size_t h = 0; h < partner.size(); ++h) {
        const int p = partner[h];
        if (p < 0 || p >= static_cast<int>(partner.size()) || partner[p] != static_cast<int>(h))
            throw std::invalid_argument("region_topology: the mesh is not closed");
    }
    const auto origin = [&](int h) { return mesh.faces[h / 3][h % 3]; };
    const auto target = [&](int h) { return mesh.faces[h / 3][(h % 3 + 1) % 3]; };

    RegionTopology topo;
    // Faces: one per region, one per triangle of a facet region.
    const int nr = static_cast<int>(seg.regions.size());
    std::vector<int> face_of_region(nr, -1);
    topo.face_of_triangle.assign(nf, -1);
    for (int t = 0; t < nf; ++t) {
        const int r = seg.region_of_face[t];
        if (r < 0 || r >= nr) throw std::invalid_argument("region_topology: triangle without a region");
        // `facet` may be empty; otherwise it needs an entry per region.
        const bool as_facet =
            seg.regions[r].surface.kind == SurfaceKind::Facets || (!facet.empty() && facet[r] != 0);
        if (as_facet) {
            topo.face_of_triangle[t] = static_cast<int>(topo.faces.size());
            topo.faces.push_back({r, t, -1, {}});
        } else {
            // A region gets its face at its first triangle, so faces are numbered in triangle
            // order: regions 0, 0, 1, 1, 0 with region 1 as facets give faces 0, 0, 1, 2, 0.
            if (face_of_region[r] < 0) {
                face_of_region[r] = static_cast<int>(topo.faces.size());
                topo.faces.push_back({r, -1, -1, {}});
            }
            topo.face_of_triangle[t] = face_of_region[r];
        }
    }
    const std::vector<int>& fot = topo.face_of_triangle;

    // Bodies through the pairing.
    UnionFind uf(mesh.faces.size());
    for (std::size_t h = 0; h < partner.size(); ++h) uf.unite(static_cast<int>(h / 3), partner[h] / 3);
    std::vector<int> body_of(nf), body_id(nf, -1);
    for (int t = 0; t < nf; ++t) {
        const int root = uf.find(t);
        // Numbering bodies by their first triangle keeps the ids dense and independent of which
        // triangle is the root.
        if (body_id[root] < 0) body_id[root] = topo.body_count++;
        body_of[t] = body_id[root];
    }
    for (int t = 0; t < nf; ++t) topo.faces[fot[t]].body = body_of[t];

    // Gives the same answer for h and its partner, so both faces agree on where their common
    // boundary runs.
    const auto boundary = [&](int h) { return fot[h / 3] != fot[partner[h] / 3]; };

    // Corners: per (vertex, body) the faces around and the boundary
    // half-edges leaving it.
    const std::size_t nv = mesh.vertices.size();
    std::vector<int> start(nv + 1, 0);
    for (const Tri& t : mesh.faces)
        for (int v : t) ++start[v + 1];
    // Counts become offsets: vertices used 2, 0 and 3 times give start 0, 2, 2, 5, and the
    // triangles of v fill start[v] up to start[v + 1].
    for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<int> fill(start.begin(), start.end() - 1), incident(start.back());
    for (int t = 0; t < nf; ++t)
        for (int v : mesh.faces[t]) incident[fill[v]++] = t;
    std::vector<int> leaving(nv, 0);  // boundary half-edges leaving, all bodies together
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (boundary(static_cast<int>(h))) ++leaving[origin(static_cast<int>(h))];

    std::unordered_map<std::uint64_t, int> corner_at;
    const auto key = [](int v, int body) {
        return (static_cast<std::uint64_t>(body) << 32) | static_cast<std::uint32_t>(v);
    };
    std::vector<char> is_corner_vertex(nv, 0);  // some body has a corner there
    std::vector<int> faces_here;
    for (std::size_t v = 0; v < nv; ++v) {
        if (leaving[v] == 0) continue;
        // Group the incident triangles by body.
        std::vector<int> tris(incident.begin() + start[v], incident.begin() + start[v + 1]);
        // Bodies that merely touch at v must not add up to a corner, so each is counted apart.
        std::sort(tris.begin(), tris.end(), [&](int a, int b) { return body_of[a] < body_of[b]; });
        for (std::size_t i = 0; i < tris.size();) {
            std::size_t j = i;
            faces_here.clear();
            while (j < tris.size() && body_of[tris[j]] == body_of[tris[i]]) faces_here.push_back(fot[tris[j++]]);
            std::sort(faces_here.begin(), faces_here.end());
            faces_here.erase(std::unique(faces_here.begin(), faces_here.end()), faces_here.end());
            int out_here = 0;
            for (std::size_t k = i; k < j; ++k) {
                const int t = tris[k];
                for (int c = 0; c < 3; ++c)
                    if (mesh.faces[t][c] == static_cast<int>(v) && boundary(3 * t + c)) ++out_here;
            }
            // Each boundary edge at v has one half-edge leaving it, so a plain border between two
            // faces counts 2. Two faces alternating A, B, A, B around v count 4: a corner with
            // only two faces.
            if (faces_here.size() >= 3 || out_here > 2) {
                corner_at.emplace(key(static_cast<int>(v), body_of[tris[i]]), static_cast<int>(topo.corners.size()));
                topo.corners.push_back({static_cast<int>(v), body_of[tris[i]], faces_here});
                is_corner_vertex[v] = 1;
            }
            i = j;
        }
    }
    // Looks at the start of h. The flag spares most vertices the hash lookup, which can still miss
    // when the corner there belongs to another body.
    const auto corner_of = [&](int h) -> int {
        const int v = origin(h);
        if (!is_corner_vertex[v]) return -1;
        const auto it = corner_at.find(key(v, body_of[h / 3]));
        return it == corner_at.end() ? -1 : it->second;
    };

    // The boundary half-edge that follows h in its face: turn about h's end
    // vertex through the face's triangles until a boundary edge.
    const auto next_boundary = [&](int h) {
        // partner[g] runs into the same vertex, so its successor leaves it again. The turn ends at
        // the latest at h's own partner, a boundary edge because h is one.
        int g = next_in_face(h);
        while (!boundary(g)) g = next_in_face(partner[g]);
        return g;
    };

    // Chains, each made once: the face on the other side meets it backwards.
    std::unordered_map<int, std::pair<int, bool>> chain_at;  // first half-edge -> (chain, backwards)
    const auto make_chain = [&](const std::vector<int>& run, bool closed, int corner) -> std::pair<int, bool> {
        const auto found = chain_at.find(run.front());
        if (found != chain_at.end()) return found->second;
        RegionTopology::Chain ch;
        ch.closed = closed;
        for (int h : run) ch.vertices.push_back(origin(h));
        ch.vertices.push_back(target(run.back()));
        // The first half-edge speaks for the whole run: a change of neighbour would bring a third
        // face to a vertex, and that is a corner.
        ch.left = fot[run.front() / 3];
        ch.right = fot[partner[run.front()] / 3];
        const int id = static_cast<int>(topo.chains.size());
        if (closed) {
            ch.start = ch.end = corner;
            // The other face may enter a closed loop at any of its edges, so all of them are keys.
            for (int h : run) chain_at.emplace(partner[h], std::make_pair(id, true));
        } else {
            ch.start = corner_of(run.front());
            // The partner of the last half-edge leaves the chain's end vertex, as corner_of needs.
            ch.end = corner_of(partner[run.back()]);
            // The other face starts an open chain at this end. If the run is 4, 10 with partners
            // 17, 23, it walks 23, 17 and looks up 23.
            chain_at.emplace(partner[run.back()], std::make_pair(id, true));
        }
        topo.chains.push_back(std::move(ch));
        return {id, false};
    };

    std::vector<char> seen(partner.size(), 0);
    std::vector<int> loop, run;
    for (std::size_t h0 = 0; h0 < partner.size(); ++h0) {
        if (seen[h0] || !boundary(static_cast<int>(h0))) continue;
        loop.clear();
        int h = static_cast<int>(h0);
        do {
            seen[h] = 1;
            loop.push_back(h);
            h = next_boundary(h);
        } while (h != static_cast<int>(h0));
        RegionTopology::Loop wire;
        const auto first = std::find_if(loop.begin(), loop.end(), [&](int e) { return corner_of(e) >= 0; });
        if (first == loop.end()) {
            // No corner: one closed chain; its first vertex becomes a corner.
            const auto found = chain_at.find(loop.front());
            // Looked up before a corner is made, or the second face would add a duplicate. Such
            // corners stay out of corner_at, so the second face also sees its loop as cornerless
            // and gets here.
            if (found != chain_at.end()) {
                wire.chains.push_back(found->second);
            } else {
                const int c = static_cast<int>(topo.corners.size());
                RegionTopology::Corner corner{origin(loop.front()), body_of[loop.front() / 3],
                                              {fot[loop.front() / 3], fot[partner[loop.front()] / 3]}};
                std::sort(corner.faces.begin(), corner.faces.end());
                topo.corners.push_back(std::move(corner));
                wire.chains.push_back(make_chain(loop, true, c));
            }
        } else {
            // The walk may have begun in mid-chain. With corners at b and d, the loop a, b, c, d
            // becomes b, c, d, a and splits into b, c and d, a. A single corner gives one run that
            // starts and ends there, with `closed` left false.
            std::rotate(loop.begin(), first, loop.end());
            for (std::size_t i = 0; i < loop.size();) {
                run.assign(1, loop[i++]);
                while (i < loop.size() && corner_of(loop[i]) < 0) run.push_back(loop[i++]);
                wire.chains.push_back(make_chain(run, false, -1));
            }
        }
        // The walk crosses no boundary edge, so the whole loop belongs to the face of h0; a face
        // with holes collects several loops.
        topo.faces[fot[h0 / 3]].loops.push_back(std::move(wire));
    }
    return topo;
}

}  // namespace corvane
