#include "core/mesh_io/simplify.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_decimate.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace corvane {
namespace {

bool same_mesh(const Mesh& a, const Mesh& b) { return a.vertices == b.vertices && a.faces == b.faces; }

std::vector<std::string> keys(const JsonMap& m) {
    std::vector<std::string> out;
    for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
    return out;
}

// Closed 1280-triangle sphere; 20-triangle icosahedron; 4-triangle tetrahedron.
const Mesh& sphere() {
    static const Mesh m = icosphere(3, 10.0);
    return m;
}

Mesh tetrahedron() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return m;
}

TEST(Simplify, NothingToDoReturnsTheMeshWithThreeMembers) {
    struct Case {
        const char* name;
        Mesh mesh;
        long long target;
    };
    const std::vector<Case> cases = {
        {"target 2 is raised to 4: a tetrahedron stays", tetrahedron(), 2},
        {"target 0", tetrahedron(), 0},
        {"negative target", tetrahedron(), -5},
        {"target equal to the count", sphere(), 1280},
        {"target above the count", sphere(), 5000},
        {"no triangles", Mesh{}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimplifyOutput s = simplify_mesh(c.mesh, c.target);
        const long long n = static_cast<long long>(c.mesh.face_count());
        EXPECT_TRUE(same_mesh(s.mesh, c.mesh));
        EXPECT_EQ(keys(s.info), (std::vector<std::string>{"reduced", "faces_before", "faces_after"}));
        EXPECT_EQ(s.info["reduced"], false);
        EXPECT_EQ(s.info["faces_before"], n);
        EXPECT_EQ(s.info["faces_after"], n);
    }
}

TEST(Simplify, ReducedMapCarriesTheTargetAfterTheFloor) {
    struct Case {
        long long requested, target;
    };
    for (const Case& c : {Case{2, 4}, Case{4, 4}, Case{-1, 4}, Case{640, 640}, Case{100, 100}}) {
        SCOPED_TRACE(c.requested);
        const SimplifyOutput s = simplify_mesh(sphere(), c.requested);
        EXPECT_EQ(keys(s.info), (std::vector<std::string>{"reduced", "faces_before", "faces_after", "target_faces"}));
        EXPECT_EQ(s.info["reduced"], true);
        EXPECT_EQ(s.info["faces_before"], 1280);
        EXPECT_EQ(s.info["target_faces"], c.target);
        EXPECT_EQ(s.info["faces_after"], static_cast<long long>(s.mesh.face_count()));
    }
}

TEST(Simplify, FractionAndRequestedCount) {
    EXPECT_NEAR(_removal_fraction(1000, 4), 0.996, 1e-15);
    EXPECT_DOUBLE_EQ(_removal_fraction(1280, 640), 0.5);
    // A fraction formed as 1 - target / n asks the decimator for exactly the
    // target, also where n * (1 - fraction) lands just below it.
    for (long long n : {7LL, 1000LL, 1280LL, 83750LL, 1310720LL, 99999989LL})
        for (long long target : {4LL, 5LL, 99LL, 333LL, n / 3, n / 2, n - 1}) {
            if (target >= n) continue;
            EXPECT_EQ(decimation_keep_count(n, _removal_fraction(n, target)), static_cast<std::size_t>(target))
                << n << " -> " << target;
        }
    EXPECT_EQ(decimation_keep_count(10, 0.0), 10u);
    EXPECT_EQ(decimation_keep_count(10, 1.0), 0u);
    EXPECT_EQ(decimation_keep_count(10, -0.5), 10u);
}

TEST(Simplify, ClosedMeshStaysClosedWithItsOwnVertices) {
    const Mesh input = sphere();
    const Mesh copy = input;
    const std::set<std::tuple<double, double, double>> original = [&] {
        std::set<std::tuple<double, double, double>> s;
        for (const Vec3& p : input.vertices) s.emplace(p.x(), p.y(), p.z());
        return s;
    }();
    for (long long target : {640LL, 200LL, 40LL}) {
        SCOPED_TRACE(target);
        const SimplifyOutput s = simplify_mesh(input, target);
        EXPECT_TRUE(same_mesh(input, copy)) << "the mesh passed in must not change";
        EXPECT_TRUE(is_watertight(s.mesh));
        EXPECT_TRUE(is_winding_consistent(s.mesh));
        EXPECT_GT(mesh_volume(s.mesh), 0.0);
        EXPECT_NEAR(static_cast<double>(s.mesh.face_count()), static_cast<double>(target), 0.1 * target);
        for (const Vec3& p : s.mesh.vertices) EXPECT_TRUE(original.count({p.x(), p.y(), p.z()}));
    }
    // Half the triangles of this sphere: its vertices stay on the sphere, so
    // the polyhedron loses a little volume (about 2.3 %), no more.
    EXPECT_NEAR(mesh_volume(simplify_mesh(input, 640).mesh), mesh_volume(input), 0.04 * mesh_volume(input));
}

// Edges and fans of a closed, consistently wound 2-manifold: every directed
// edge once with its reverse once, and around every vertex one fan.
void expect_closed_manifold(const Mesh& m) {
    EXPECT_TRUE(is_closed_oriented_manifold(m));
    std::vector<std::vector<std::pair<int, int>>> ring(m.vertex_count());
    for (const Tri& t : m.faces)
        for (int k = 0; k < 3; ++k) ring[t[k]].emplace_back(t[(k + 1) % 3], t[(k + 2) % 3]);
    for (std::size_t v = 0; v < ring.size(); ++v) {
        if (ring[v].empty()) continue;
        // Walk the fan from its first triangle: next triangle starts where
        // this one ends; it must come back having used every triangle.
        std::size_t steps = 0;
        int at = ring[v][0].second;
        while (at != ring[v][0].first && steps <= ring[v].size()) {
            const auto it = std::find_if(ring[v].begin(), ring[v].end(), [&](const auto& e) { return e.first == at; });
            if (it == ring[v].end()) break;
            at = it->second;
            ++steps;
        }
        EXPECT_EQ(steps + 1, ring[v].size()) << "vertex " << v << " has more than one fan";
    }
}

TEST(Simplify, ClosedManifoldStaysClosedWhereTheFastCollapsesPinchIt) {
    // At these counts the fast collapses leave edges of four triangles on this
    // sphere; the result must still be one closed 2-manifold of the asked
    // count, on original vertices, with about the sphere's volume.
    const Mesh input = icosphere(6, 10.0);  // 81,920 triangles
    for (long long target : {16384LL}) {
        SCOPED_TRACE(target);
        const SimplifyOutput s = simplify_mesh(input, target);
        expect_closed_manifold(s.mesh);
        EXPECT_EQ(body_count(s.mesh), 1);
        EXPECT_EQ(s.info["faces_after"], target);
        EXPECT_NEAR(mesh_volume(s.mesh), mesh_volume(input), 0.01 * mesh_volume(input));
        std::set<std::tuple<double, double, double>> original;
        for (const Vec3& p : input.vertices) original.emplace(p.x(), p.y(), p.z());
        for (const Vec3& p : s.mesh.vertices) ASSERT_TRUE(original.count({p.x(), p.y(), p.z()}));
    }
}

TEST(Simplify, LinkConditionDecimatorKeepsEveryPartClosed) {
    struct Case {
        const char* name;
        Mesh mesh;
        long long target;
        int parts;
        std::size_t min_faces, max_faces;
    };
    const std::vector<Case> cases = {
        {"sphere to half", sphere(), 640, 1, 640, 640},
        {"sphere to 4: a tetrahedron at least", sphere(), 4, 1, 4, 8},
        {"flat grid box to a tenth", merge_vertices(fixtures::checkerboard_cube(8, true)), 76, 1, 76, 76},
        {"two boxes to 4: neither collapses away", fixtures::join(fixtures::box(), fixtures::box(Vec3(3, 0, 0))), 4,
         2, 8, 24},
        // Every collapse of a box turns a triangle over: it may stay as it is.
        {"a thin slab", fixtures::box(Vec3::Zero(), Vec3(10, 10, 0.01)), 4, 1, 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double fraction = _removal_fraction(static_cast<long long>(c.mesh.face_count()), c.target);
        const std::optional<Mesh> out = decimate_closed_manifold(c.mesh, fraction);
        ASSERT_TRUE(out.has_value());
        const Mesh m = remove_unreferenced_vertices(*out);
        expect_closed_manifold(m);
        EXPECT_EQ(body_count(m), c.parts);
        EXPECT_GE(m.face_count(), c.min_faces);
        EXPECT_LE(m.face_count(), c.max_faces);
        const std::vector<bool> solid = nondegenerate_mask(m);
        EXPECT_EQ(std::count(solid.begin(), solid.end(), false), 0) << "no triangle without area";
        EXPECT_GT(mesh_volume(m), 0.0);
    }
}

TEST(Simplify, LinkConditionDecimatorRefusesWhatIsNotOneSurfacePerPart) {
    Mesh open = fixtures::box();
    open.faces.pop_back();
    // Two tetrahedra sharing one vertex: every edge is fine, the vertex has
    // two fans.
    Mesh pinched;
    pinched.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    pinched.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 4, 5}, {0, 6, 4}, {0, 5, 6}, {4, 6, 5}};
    ASSERT_TRUE(is_closed_oriented_manifold(pinched));
    EXPECT_FALSE(decimate_closed_manifold(open, 0.5).has_value());
    EXPECT_FALSE(decimate_closed_manifold(pinched, 0.5).has_value());
}

TEST(Simplify, FlatSidesKeepTheMeshClosed) {
    // On the flat sides of a grid box the collapses leave triangles without
    // area (a vertex on the opposite edge); dropping them in the clean-up
    // would open the box, so the decimator flips them away.
    const Mesh grid = merge_vertices(fixtures::checkerboard_cube(8, true));  // 768 triangles
    for (long long target : {384LL, 152LL, 76LL}) {
        SCOPED_TRACE(target);
        const Mesh raw = decimate_quadric(grid, _removal_fraction(768, target));
        const std::vector<bool> solid = nondegenerate_mask(raw);
        EXPECT_EQ(std::count(solid.begin(), solid.end(), false), 0);
        const SimplifyOutput s = simplify_mesh(grid, target);
        EXPECT_TRUE(is_watertight(s.mesh));
        EXPECT_TRUE(is_winding_consistent(s.mesh));
        EXPECT_NEAR(mesh_volume(s.mesh), 512.0, 1e-9);
    }
}

TEST(Simplify, NoPartDisappears) {
    struct Case {
        const char* name;
        Mesh mesh;
        long long target;
    };
    const std::vector<Case> cases = {
        // Asked for 4 triangles, two boxes could only become flat flaps.
        {"two boxes to 4", fixtures::join(fixtures::box(), fixtures::box(Vec3(3, 0, 0))), 4},
        // The small box would be collapsed away entirely at 100.
        {"a box beside a sphere", fixtures::join(fixtures::box(Vec3(30, 0, 0)), sphere()), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimplifyOutput s = simplify_mesh(c.mesh, c.target);
        EXPECT_EQ(body_count(s.mesh), 2);
        EXPECT_TRUE(is_watertight(s.mesh));
        EXPECT_LT(s.mesh.face_count(), c.mesh.face_count());
    }
}

TEST(Simplify, FacesAfterMayDifferFromTheTarget) {
    // Triangles that share no vertices have nothing but border edges, which
    // the decimator does not collapse: it stops at once, and the clean-up then
    // welds the sphere shut again.
    const SimplifyOutput s = simplify_mesh(fixtures::soup(sphere()), 640);
    EXPECT_EQ(s.info["reduced"], true);
    EXPECT_EQ(s.info["target_faces"], 640);
    EXPECT_EQ(s.info["faces_after"], 1280);
    EXPECT_EQ(s.mesh.vertex_count(), sphere().vertex_count());
    EXPECT_TRUE(is_watertight(s.mesh));
}

}  // namespace
}  // namespace corvane
