#include "mesh/mesh_decimate.h"

#include "mesh/edge_key.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_topology.h"
#include "mesh/triangle_shape.h"
#include "mesh/union_find.h"

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Bounded_normal_change_filter.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/Edge_collapse_visitor_base.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace {

// Edge collapses can fold a piece of surface flat onto itself: two triangles
// on the same three vertices with opposite windings, enclosing nothing and
// making each of their edges non-manifold. Such pairs are removed (both
// triangles); face order is kept otherwise.
void drop_folded_pairs(std::vector<Tri>& faces) {
    struct Item {
        std::array<int, 3> key;
        int face;
        bool odd;  // winding parity against the sorted order
    };
    std::vector<Item> items;
    items.reserve(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Tri& t = faces[f];
        std::array<int, 3> k = t;
        const bool odd = ((t[0] > t[1]) + (t[0] > t[2]) + (t[1] > t[2])) % 2 == 1;
        std::sort(k.begin(), k.end());
        items.push_back({k, static_cast<int>(f), odd});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.key != b.key ? a.key < b.key : a.face < b.face;
    });
    std::vector<char> drop(faces.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < items.size();) {
        std::size_t j = i + 1;
        while (j < items.size() && items[j].key == items[i].key) ++j;
        if (j - i > 1) {
            // Pair each even-wound face with an odd-wound one, in face order.
            std::vector<int> even, odd;
            for (std::size_t q = i; q < j; ++q) (items[q].odd ? odd : even).push_back(items[q].face);
            for (std::size_t q = 0; q < std::min(even.size(), odd.size()); ++q) {
                drop[even[q]] = drop[odd[q]] = 1;
                any = true;
            }
        }
        i = j;
    }
    if (!any) return;
    std::size_t w = 0;
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (!drop[f]) faces[w++] = faces[f];
    faces.resize(w);
}

// On flat regions the collapses may leave "caps": triangles whose third
// vertex lies on their longest edge, with no area. The clean-up after
// decimation drops such triangles, which would open a closed mesh. Instead,
// each cap (a, b, c) with c on a-b is merged with its neighbour (b, a, d)
// across that edge, and the pair is split along c-d into (c, a, d) and
// (b, c, d): the same surface, no degenerate triangle, no edge lost. Caps
// whose flip would give a flat triangle or an edge that already exists stay.
void flip_out_caps(const std::vector<Vec3>& V, std::vector<Tri>& faces) {
    for (int round = 0; round < 8; ++round) {
        std::vector<int> caps;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const Tri& t = faces[f];
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2] && is_degenerate_triangle(V[t[0]], V[t[1]], V[t[2]]))
                caps.push_back(static_cast<int>(f));
        }
        if (caps.empty()) return;
        Mesh view;  // half_edge_partners reads the faces only (and the vertex count)
        view.vertices.resize(V.size());
        view.faces = faces;
        const std::vector<int> partner = half_edge_partners(view);
        std::vector<std::uint64_t> edges;
        edges.reserve(faces.size() * 3);
        for (const Tri& t : faces)
            for (int k = 0; k < 3; ++k) edges.push_back(edge_key(t[k], t[(k + 1) % 3]));
        std::sort(edges.begin(), edges.end());
        std::unordered_set<std::uint64_t> added;
        std::vector<char> touched(faces.size(), 0);
        bool changed = false;
        for (int f : caps) {
            if (touched[f]) continue;
            const Tri t = faces[f];
            int k = 0;
            double longest = -1.0;
            for (int e = 0; e < 3; ++e) {
                const double len = (V[t[(e + 1) % 3]] - V[t[e]]).squaredNorm();
                if (len > longest) longest = len, k = e;
            }
            const int a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
            const int p = partner[3 * f + k];
            if (p < 0) continue;
            const int g = p / 3, j = p % 3;
            if (touched[g] || faces[g][j] != b) continue;  // the neighbour must run b -> a
            const int d = faces[g][(j + 2) % 3];
            if (d == c || is_degenerate_triangle(V[c], V[a], V[d]) || is_degenerate_triangle(V[b], V[c], V[d])) continue;
            const std::uint64_t cd = edge_key(c, d);
            if (std::binary_search(edges.begin(), edges.end(), cd) || added.count(cd)) continue;
            faces[f] = {c, a, d};
            faces[g] = {b, c, d};
            touched[f] = touched[g] = 1;
            added.insert(cd);
            changed = true;
        }
        if (!changed) return;
    }
}


// ---- Closed 2-manifolds: collapses that keep the topology -----------------

using Kernel = CGAL::Simple_cartesian<double>;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;
namespace SMS = CGAL::Surface_mesh_simplification;
using Quadrics = SMS::GarlandHeckbert_plane_policies<SurfaceMesh, Kernel>;

// The collapsed edge's vertex goes to whichever end has the smaller quadric
// error, so every surviving vertex keeps its exact original position.
struct EndpointPlacement {
    const Quadrics* quadrics;
    template <typename Profile>
    boost::optional<typename Profile::Point> operator()(const Profile& profile) const {
        const auto q = quadrics->vcm();
        const Eigen::Matrix4d m = get(q, profile.v0()) + get(q, profile.v1());
        const auto error = [&](const Point& p) {
            const Eigen::Vector4d h(p.x(), p.y(), p.z(), 1.0);
            return h.dot(m * h);
        };
        return error(profile.p0()) <= error(profile.p1()) ? profile.p0() : profile.p1();
    }
};

// Stops once the closed mesh has no more than `keep` triangles (2 E / 3).
struct FaceCountStop {
    std::size_t keep;
    template <typename F, typename Profile>
    bool operator()(const F&, const Profile&, std::size_t, std::size_t edges) const {
        return 2 * edges <= 3 * keep;
    }
};

// The vertex a collapse keeps takes the position of one end, not always its
// own: it takes that end's original index too.
struct KeepOriginal : SMS::Edge_collapse_visitor_base<SurfaceMesh> {
    SurfaceMesh::Property_map<SurfaceMesh::Vertex_index, int>* original;
    int chosen = -1;
    explicit KeepOriginal(SurfaceMesh::Property_map<SurfaceMesh::Vertex_index, int>* o) : original(o) {}
    template <typename Profile>
    void OnCollapsing(const Profile& profile, const boost::optional<Point>& placement) {
        chosen = placement && *placement == profile.p0() ? (*original)[profile.v0()] : (*original)[profile.v1()];
    }
    template <typename Profile>
    void OnCollapsed(const Profile&, SurfaceMesh::Vertex_index kept) {
        (*original)[kept] = chosen;
    }
};

// Garland-Heckbert edge collapses that test the link condition before each
// collapse, so a closed 2-manifold stays one, and refuse collapses that turn
// a triangle over. Returns false (and leaves `out` alone) when the mesh
// cannot be laid out as a half-edge surface (a vertex whose triangles form
// more than one fan).
bool collapse_closed_manifold(const Mesh& mesh, std::size_t keep, std::vector<Tri>& out) {
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> vid(mesh.vertices.size());
    std::vector<char> used(mesh.vertices.size(), 0);
    for (const Tri& t : mesh.faces)
        for (int v : t) used[v] = 1;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (used[i]) vid[i] = sm.add_vertex(Point(mesh.vertices[i].x(), mesh.vertices[i].y(), mesh.vertices[i].z()));
    for (const Tri& t : mesh.faces)
        if (sm.add_face(vid[t[0]], vid[t[1]], vid[t[2]]) == SurfaceMesh::null_face()) return false;
    // A vertex with two fans of triangles keeps only one in its ring: then
    // the rings miss some of the 3 F half-edges.
    std::size_t ring = 0;
    for (SurfaceMesh::Vertex_index v : sm.vertices())
        for (auto h : CGAL::halfedges_around_target(sm.halfedge(v), sm)) {
            (void)h;
            ++ring;
        }
    if (ring != 3 * mesh.faces.size()) return false;

    auto original = sm.add_property_map<SurfaceMesh::Vertex_index, int>("v:original", -1).first;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (used[i]) original[vid[i]] = static_cast<int>(i);

    const Quadrics quadrics(sm);
    const SMS::Bounded_normal_change_filter<> no_flips;
    SMS::edge_collapse(sm, FaceCountStop{keep},
                       CGAL::parameters::get_cost(quadrics.get_cost())
                           .get_placement(EndpointPlacement{&quadrics})
                           .filter(no_flips)
                           .visitor(KeepOriginal{&original}));

    out.clear();
    out.reserve(sm.number_of_faces());
    for (SurfaceMesh::Face_index f : sm.faces()) {
        Tri t{};
        int k = 0;
        for (SurfaceMesh::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) t[k++] = original[v];
        out.push_back(t);
    }
    return true;
}

}  // namespace

std::size_t decimation_keep_count(std::size_t n, double fraction) {
    if (!(fraction > 0.0)) return n;
    if (fraction >= 1.0) return 0;
    const double keep = std::nearbyint(static_cast<double>(n) * (1.0 - fraction));
    return std::min<std::size_t>(n, static_cast<std::size_t>(std::max(0.0, keep)));
}

Mesh decimate_quadric(const Mesh& mesh, double fraction) {
    const std::size_t nv = mesh.vertices.size();
    const std::size_t nf = mesh.faces.size();
    if (nv > std::numeric_limits<std::uint32_t>::max() || 3 * nf > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("decimate_quadric: mesh too large");
    for (const Tri& t : mesh.faces)
        for (int v : t)
            if (v < 0 || static_cast<std::size_t>(v) >= nv)
                throw std::invalid_argument("decimate_quadric: vertex index out of range");
    if (nf == 0 || !(fraction > 0.0)) return mesh;

    std::size_t keep = decimation_keep_count(nf, fraction);
    if (keep >= nf) return mesh;

    Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
    for (const Vec3& p : mesh.vertices) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const Vec3 centre = 0.5 * (lo + hi);
    std::vector<float> positions(3 * nv);
    for (std::size_t i = 0; i < nv; ++i)
        for (int d = 0; d < 3; ++d) positions[3 * i + d] = static_cast<float>(mesh.vertices[i][d] - centre[d]);

    std::vector<unsigned int> indices(3 * nf);
    for (std::size_t f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) indices[3 * f + k] = static_cast<unsigned int>(mesh.faces[f][k]);

    // Parts (faces connected through vertices) and the triangles each must
    // keep: all of a part below 4, else 4.
    UnionFind parts(nv);
    for (const Tri& t : mesh.faces)
        for (int k = 1; k < 3; ++k) parts.unite(t[0], t[k]);
    const auto find = [&](int x) { return parts.find(x); };
    std::vector<int> need(nv, 0);
    for (const Tri& t : mesh.faces) need[find(t[0])] = std::min(need[find(t[0])] + 1, 4);

    std::vector<unsigned int> result(indices.size());
    std::vector<int> have(nv);
    while (true) {
        const std::size_t count = meshopt_simplify(result.data(), indices.data(), indices.size(), positions.data(), nv,
                                                   3 * sizeof(float), 3 * keep, FLT_MAX, 0, nullptr);
        Mesh out;
        out.vertices = mesh.vertices;
        out.faces.reserve(count / 3);
        for (std::size_t i = 0; i + 2 < count; i += 3)
            out.faces.push_back(
                {static_cast<int>(result[i]), static_cast<int>(result[i + 1]), static_cast<int>(result[i + 2])});
        drop_folded_pairs(out.faces);
        flip_out_caps(out.vertices, out.faces);

        // A part the collapses removed (or left too small to enclose
        // anything) means the count asked for was too low for this mesh: ask
        // for twice as many, up to all of them.
        std::fill(have.begin(), have.end(), 0);
        for (const Tri& t : out.faces) ++have[find(t[0])];
        bool parts_kept = true;
        for (std::size_t v = 0; v < nv && parts_kept; ++v) parts_kept = have[v] >= need[v];
        if (parts_kept || keep >= nf) return out;
        keep = std::min(nf, 2 * keep);
    }
}

}  // namespace corvane

namespace corvane {

std::optional<Mesh> decimate_closed_manifold(const Mesh& mesh, double fraction) {
    const std::size_t nf = mesh.faces.size();
    for (const Tri& t : mesh.faces)
        for (int v : t)
            if (v < 0 || static_cast<std::size_t>(v) >= mesh.vertices.size())
                throw std::invalid_argument("decimate_closed_manifold: vertex index out of range");
    if (!is_closed_oriented_manifold(mesh)) return std::nullopt;
    Mesh out;
    out.vertices = mesh.vertices;
    const std::size_t keep = decimation_keep_count(nf, fraction);
    if (nf == 0 || keep >= nf) {
        out.faces = mesh.faces;
        return out;
    }
    if (!collapse_closed_manifold(mesh, keep, out.faces)) return std::nullopt;
    return out;
}

}  // namespace corvane
