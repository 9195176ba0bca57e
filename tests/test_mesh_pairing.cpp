// Half-edge grouping and pairing (plain and radial), the shared polygon
// triangulator and the degenerate-triangle test.

#include "mesh/half_edges.h"
#include "mesh/mesh_connectivity.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_normals.h"
#include "mesh/mesh_topology.h"
#include "mesh/polygon_triangulation.h"
#include "mesh/radial_pairing.h"
#include "mesh/triangle_shape.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;

namespace {

// Unit box at `lo`, welded with `into` (shared corners become one vertex).
Mesh with_box(const Mesh& into, const Vec3& lo) { return merge_vertices(fixtures::join(into, fixtures::box(lo))); }

// Faces connected through the pairing's pairs.
int bodies_of(const Mesh& m, const std::vector<int>& partner) {
    std::vector<int> comp(m.faces.size(), -1);
    int n = 0;
    for (std::size_t seed = 0; seed < m.faces.size(); ++seed) {
        if (comp[seed] >= 0) continue;
        std::vector<int> stack{static_cast<int>(seed)};
        comp[seed] = n;
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int p = partner[3 * f + k];
                if (p >= 0 && comp[p / 3] < 0) {
                    comp[p / 3] = n;
                    stack.push_back(p / 3);
                }
            }
        }
        ++n;
    }
    return n;
}

// Every pair runs its edge in opposite directions.
bool pairs_opposed(const Mesh& m, const std::vector<int>& partner) {
    for (std::size_t h = 0; h < partner.size(); ++h) {
        const int p = partner[h];
        if (p < 0) continue;
        if (partner[p] != static_cast<int>(h)) return false;
        const Tri& f = m.faces[h / 3];
        const Tri& g = m.faces[p / 3];
        if (f[h % 3] != g[(p % 3 + 1) % 3] || f[(h % 3 + 1) % 3] != g[p % 3]) return false;
    }
    return true;
}

// Unit boxes A at the origin and B at (1, 0, 0), touching face to face on
// x = 1, welded. B's contact side is tessellated on its own: a fan of four
// triangles about a centre moved by `bulge` along x (positive into B), so no
// triangle of it coincides with one of A's and every edge of the contact
// square is used by four faces (two of A, two of B).
Mesh boxes_face_to_face(double bulge) {
    Mesh b = fixtures::box({1, 0, 0});
    b.faces.erase(b.faces.begin() + 8, b.faces.begin() + 10);  // the side x = 1 (corners 0, 2, 4, 6)
    b.vertices.push_back({1 + bulge, 0.5, 0.5});
    for (const Tri& t : {Tri{0, 4, 8}, Tri{4, 6, 8}, Tri{6, 2, 8}, Tri{2, 0, 8}}) b.faces.push_back(t);
    return merge_vertices(fixtures::join(fixtures::box(), b));
}

}  // namespace

TEST(HalfEdges, GroupsAndPlainPairing) {
    // A box plus a fin: one edge of three faces, two boundary edges.
    Mesh m = fixtures::box();
    m.vertices.push_back({0.5, -1.0, 0.5});
    m.faces.push_back({0, 1, 8});  // on the box's edge 0-1
    const EdgeGroups g = group_half_edges(m);
    EXPECT_EQ(g.edge_count(), 18u + 2u);
    EXPECT_EQ(g.half_edges.size(), 39u);
    const std::vector<int> partner = half_edge_partners(g);
    EXPECT_EQ(std::count(partner.begin(), partner.end(), HALF_EDGE_NONMANIFOLD), 3);
    EXPECT_EQ(std::count(partner.begin(), partner.end(), HALF_EDGE_BOUNDARY), 2);
    EXPECT_EQ(partner, half_edge_partners(m));
    const EdgeSummary s = summarize_edges(m, partner);
    EXPECT_FALSE(s.watertight);
    EXPECT_EQ(s.boundary_edges, 2);
    EXPECT_TRUE(summarize_edges(fixtures::box(), half_edge_partners(fixtures::box())).closed_oriented);
}

// The connectivity a conversion builds once is, part for part, what each
// query builds on its own: on a mesh with a radial edge, a fin (an edge of
// three faces and two boundary edges).
TEST(MeshConnectivity, OneBuildMatchesEveryQueryOnItsOwn) {
    Mesh m = with_box(fixtures::box(), Vec3(1, 1, 0));  // touching along an edge: four faces there
    m.vertices.push_back({0.5, -1.0, 0.5});
    m.faces.push_back({0, 1, static_cast<int>(m.vertices.size()) - 1});
    const MeshConnectivity c = mesh_connectivity(m);
    const EdgeGroups g = group_half_edges(m);
    EXPECT_EQ(c.groups.start, g.start);
    EXPECT_EQ(c.groups.half_edges, g.half_edges);
    EXPECT_EQ(c.partner, half_edge_partners(m));
    const OrientedPairing p = oriented_partners(m, g);
    EXPECT_EQ(c.pairing.partner, p.partner);
    EXPECT_EQ(c.pairing.unpaired, p.unpaired);
    EXPECT_EQ(c.pairing.radial_edges, p.radial_edges);
    EXPECT_EQ(c.adjacency, face_adjacency(m));
    EXPECT_EQ(c.normals, face_normals(m));
    int parts = 0, parts_from_adjacency = 0;
    EXPECT_EQ(face_components(m, &parts), face_components(m.faces.size(), c.adjacency, &parts_from_adjacency));
    EXPECT_EQ(parts, parts_from_adjacency);
    // Built from groups handed over, it is the same.
    const MeshConnectivity from_groups = mesh_connectivity(m, group_half_edges(m));
    EXPECT_EQ(from_groups.partner, c.partner);
    EXPECT_EQ(from_groups.adjacency, c.adjacency);
    // Without normals (the faceted path) the rest stays the same.
    const MeshConnectivity plain = mesh_connectivity(m, group_half_edges(m), half_edge_partners(m), false);
    EXPECT_TRUE(plain.normals.empty());
    EXPECT_EQ(plain.pairing.partner, c.pairing.partner);
    EXPECT_EQ(plain.adjacency, c.adjacency);
}

TEST(HalfEdges, PairingFollowsFlippedFaces) {
    Mesh m = fixtures::box();
    for (int f : {1, 4, 7}) fixtures::flip(m, f);
    std::vector<int> partner = half_edge_partners(m);
    const long long flipped = fix_normals(m, partner);
    EXPECT_EQ(flipped, 3);
    EXPECT_EQ(partner, half_edge_partners(m));
    EXPECT_TRUE(is_closed_oriented_manifold(m));
}

TEST(RadialPairing, BodiesTouchingAlongAnEdgeOrAtAVertex) {
    struct Case {
        const char* name;
        Vec3 second;
        long long radial_edges;
    };
    for (const Case& c : {Case{"edge", {1, 1, 0}, 1}, Case{"vertex", {1, 1, 1}, 0}, Case{"apart", {3, 0, 0}, 0}}) {
        SCOPED_TRACE(c.name);
        const Mesh m = with_box(fixtures::box(), c.second);
        const OrientedPairing p = oriented_partners(m, group_half_edges(m));
        EXPECT_EQ(p.unpaired, 0);
        EXPECT_EQ(p.radial_edges, c.radial_edges);
        EXPECT_TRUE(pairs_opposed(m, p.partner));
        EXPECT_EQ(bodies_of(m, p.partner), 2);  // each box on its own
        // Never a face of one box paired with a face of the other.
        for (std::size_t h = 0; h < p.partner.size(); ++h) EXPECT_EQ(h / 3 < 12, p.partner[h] / 3 < 12);
    }
}

TEST(RadialPairing, BodiesTouchingFaceToFaceEachKeepTheirOwnSide) {
    // The two sides on the contact square lie at the same angle about its
    // edges (flat), or a little apart either way (chords of one surface
    // tessellated twice); each box must still pair only with itself.
    for (double bulge : {0.0, 0.01, -0.01, 0.05, -0.05}) {
        SCOPED_TRACE(bulge);
        const Mesh m = boxes_face_to_face(bulge);
        const OrientedPairing p = oriented_partners(m, group_half_edges(m));
        EXPECT_EQ(p.unpaired, 0);
        EXPECT_EQ(p.radial_edges, 4);
        EXPECT_TRUE(pairs_opposed(m, p.partner));
        EXPECT_EQ(bodies_of(m, p.partner), 2);
        for (std::size_t h = 0; h < p.partner.size(); ++h) EXPECT_EQ(h / 3 < 12, p.partner[h] / 3 < 12);
    }
}

TEST(RadialPairing, UnresolvableEdgesStayUnpaired) {
    // A fin: three faces on one edge (odd).
    Mesh fin = fixtures::box();
    fin.vertices.push_back({0.5, -1.0, 0.5});
    fin.faces.push_back({0, 1, 8});
    OrientedPairing p = oriented_partners(fin, group_half_edges(fin));
    EXPECT_EQ(p.unpaired, 3 + 2);  // the three on the edge, the fin's two free edges
    EXPECT_EQ(p.radial_edges, 0);

    // Two boxes on one edge, one of them inside out: the directions around
    // the edge no longer alternate.
    Mesh inverted = fixtures::box({1, 1, 0});
    for (std::size_t f = 0; f < inverted.faces.size(); ++f) fixtures::flip(inverted, static_cast<int>(f));
    Mesh m = merge_vertices(fixtures::join(fixtures::box(), inverted));
    p = oriented_partners(m, group_half_edges(m));
    EXPECT_EQ(p.unpaired, 4);
    EXPECT_TRUE(pairs_opposed(m, p.partner));

    // Two faces running their shared edge the same way are not a pair.
    Mesh twisted = fixtures::box();
    fixtures::flip(twisted, 0);
    p = oriented_partners(twisted, group_half_edges(twisted));
    EXPECT_EQ(p.unpaired, 6);
}

TEST(PolygonTriangulation, SharedByHolesAndPolygons) {
    // Non-convex L outline in the plane z = 1, counter-clockwise seen from +z.
    const std::vector<Vec3> v = {{0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}, {1, 2, 1}, {0, 2, 1}};
    std::vector<Tri> out;
    ASSERT_TRUE(triangulate_polygon(v, {0, 1, 2, 3, 4, 5}, out));
    ASSERT_EQ(out.size(), 4u);
    double area = 0.0;
    for (const Tri& t : out) {
        const Vec3 n = (v[t[1]] - v[t[0]]).cross(v[t[2]] - v[t[0]]);
        EXPECT_GT(n.z(), 0.0) << "winding kept";
        area += 0.5 * n.norm();
    }
    EXPECT_NEAR(area, 3.0, 1e-12);

    // No triangulation: too few corners, all corners on one line, a
    // self-crossing outline. `out` stays as it was.
    const std::vector<Vec3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<Vec3> bow = {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}};
    out.clear();
    EXPECT_FALSE(triangulate_polygon(v, {0, 1}, out));
    EXPECT_FALSE(triangulate_polygon(line, {0, 1, 2, 3}, out));
    EXPECT_FALSE(triangulate_polygon(bow, {0, 1, 2, 3}, out));
    EXPECT_TRUE(out.empty());
}

TEST(TriangleShape, OneDegeneracyTestForEveryCaller) {
    const Vec3 a(0, 0, 0), b(1, 0, 0);
    EXPECT_FALSE(is_degenerate_triangle(a, b, {0.5, 1e-9, 0}));
    EXPECT_TRUE(is_degenerate_triangle(a, b, {0.5, 1e-11, 0}));
    EXPECT_TRUE(is_degenerate_triangle(a, a, b));
    // The clean-up's mask agrees with it.
    Mesh m;
    m.vertices = {a, b, {0.5, 1e-9, 0}, {0.5, 1e-11, 0}};
    m.faces = {{0, 1, 2}, {0, 1, 3}, {0, 0, 1}};
    EXPECT_EQ(nondegenerate_mask(m), (std::vector<bool>{true, false, false}));
}
