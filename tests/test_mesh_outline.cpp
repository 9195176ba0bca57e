// What the preview and the window read off a mesh's outline: its feature
// edges and whether its size suggests inches.
#include "mesh/feature_edges.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_clean.h"
#include "mesh/unit_guess.h"
#include "mesh_fixtures.h"
#include "spine_fixtures.h"

#include "core/mesh_io/mesh_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace corvane {
namespace {

TEST(FeatureEdges, SharpOpenAndSmoothEdges) {
    // A welded box: its 12 edges, not the diagonals of its sides.
    const Mesh box = fixtures::box(Vec3::Zero(), Vec3(10, 20, 30));
    EXPECT_EQ(feature_edges(box).size(), 12u);
    // The same box as an STL stores it: no face shares a vertex until welded.
    EXPECT_EQ(feature_edges(fixtures::soup(box)).size(), 36u);
    EXPECT_EQ(feature_edges(merge_vertices(fixtures::soup(box))).size(), 12u);

    // One triangle gone: the hole's three edges join the outline.
    Mesh open = box;
    open.faces.pop_back();
    const auto open_edges = feature_edges(open);
    EXPECT_EQ(open_edges.size(), 13u);  // 12 box edges (one of them now open) + the open diagonal

    // A fine sphere has no edge sharper than the threshold; a coarse one does.
    // A cylinder's facets at a coarse 12 segments meet at 30 degrees: smooth.
    EXPECT_TRUE(feature_edges(icosphere(3, 5.0)).empty());
    Mesh prism;  // 12-sided, open at both ends
    for (int i = 0; i < 12; ++i) {
        const double a = i * 3.14159265358979323846 / 6.0;
        prism.vertices.push_back(Vec3(std::cos(a), std::sin(a), 0));
        prism.vertices.push_back(Vec3(std::cos(a), std::sin(a), 4));
    }
    for (int i = 0; i < 12; ++i) {
        const int a = 2 * i, b = 2 * ((i + 1) % 12);
        prism.faces.push_back({a, b, b + 1});
        prism.faces.push_back({a, b + 1, a + 1});
    }
    EXPECT_EQ(feature_edges(prism).size(), 24u);  // the two open rims only
    EXPECT_EQ(feature_edges(icosphere(0, 5.0)).size(), 30u);  // icosahedron: 41.8 degrees at every edge
    EXPECT_TRUE(feature_edges(icosphere(0, 5.0), 45.0).empty());

    // Each edge once, smaller index first, ordered.
    for (std::size_t i = 0; i < open_edges.size(); ++i) {
        EXPECT_LT(open_edges[i][0], open_edges[i][1]);
        if (i > 0) EXPECT_LT(open_edges[i - 1], open_edges[i]);
    }

    // A face of zero area next to an edge makes it count as sharp; faces
    // with a repeated index add no edge of their own.
    Mesh flat;
    flat.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(2, 0, 0)};
    flat.faces = {{0, 1, 2}, {0, 2, 3}, {1, 4, 4}};
    EXPECT_EQ(feature_edges(flat).size(), 5u);  // 4 open sides + {1, 4}
    EXPECT_TRUE(feature_edges(Mesh{}).empty());
}

TEST(UnitGuess, SmallPartsOnAThousandthGridSuggestInches) {
    const struct {
        const char* name;
        Vec3 lo, hi;
        bool inches;
    } cases[] = {
        {"inch block", Vec3(0, 0, 0), Vec3(5, 2.5, 1.375), true},
        {"inch block away from the origin", Vec3(-1.25, 3.125, 0.5), Vec3(1.406, 5.078, 1.125), true},
        {"a side of 20 is no longer small", Vec3(0, 0, 0), Vec3(20, 2, 1), false},
        {"millimetre part", Vec3(0, 0, 0), Vec3(120, 80, 25), false},
        {"off the grid", Vec3(0, 0, 0), Vec3(5.0004, 2.5, 1.375), false},
        {"corner off the grid", Vec3(0.0002, 0, 0), Vec3(5.0002, 2.5, 1.375), false},
        {"a CAD program's rounding", Vec3(-0.077999, 0, 0), Vec3(2.577999, 2.953, 0.625), true},
        {"flat", Vec3(0, 0, 0), Vec3(5, 2.5, 0), false},
    };
    for (const auto& c : cases) {
        Mesh m = testing::box_mesh(c.lo, c.hi);
        EXPECT_EQ(suggests_inches(m), c.inches) << c.name;
        // Single precision, as STL files keep it, changes nothing.
        for (Vec3& v : m.vertices) v = v.cast<float>().cast<double>();
        EXPECT_EQ(suggests_inches(m), c.inches) << c.name << " (float)";
    }
    EXPECT_FALSE(suggests_inches(Mesh{}));
    // A far vertex that no face uses does not count.
    Mesh with_unused = testing::box_mesh(Vec3(0, 0, 0), Vec3(5, 2.5, 1.375));
    with_unused.vertices.push_back(Vec3(500.123456, 0, 0));
    EXPECT_TRUE(suggests_inches(with_unused));
}

TEST(UnitGuess, SampleMeshes) {
    if (!testing::have_shared_meshes()) GTEST_SKIP() << "shared meshes not available";
    const struct {
        const char* file;
        bool inches;
    } cases[] = {
        {"featuretype.STL", true},  {"idler_riser.STL", true},  {"counter.unitsmm.STL", false},
        {"busted.STL", false},      {"multibody.stl", false},   {"plate_holes.STL", false},
    };
    for (const auto& c : cases) EXPECT_EQ(suggests_inches(load_mesh(testing::shared_mesh(c.file))), c.inches) << c.file;
}

}  // namespace
}  // namespace corvane
