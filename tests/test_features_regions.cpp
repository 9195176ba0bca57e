// Cylinder regions on the mesh: region growing, the flatness and size skips,
// the fit (axis, centre, radius, coverage, height) and the rescue by axis vote.

#include "core/features/cylinder_regions.h"
#include "mesh/mesh_measure.h"
#include "mesh_fixtures.h"
#include "test_features_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace corvane {
namespace {

using namespace testfx;

// Open wall of a cylinder about the z axis (centre (0,0), radius r) through
// the given angles (degrees, ascending): one facet between neighbours, `rows`
// rows of two triangles between z = 0 and z = h.
Mesh wall(double r, const std::vector<double>& angles_deg, double h, int rows = 1) {
    MeshBuilder mb;
    auto at = [&](std::size_t s, int row) {
        const double a = angles_deg[s] * PI / 180.0;
        return Vec3(r * std::cos(a), r * std::sin(a), h * row / rows);
    };
    for (int row = 0; row < rows; ++row)
        for (std::size_t s = 0; s + 1 < angles_deg.size(); ++s) {
            mb.tri(at(s, row), at(s + 1, row), at(s + 1, row + 1));
            mb.tri(at(s, row), at(s + 1, row + 1), at(s, row + 1));
        }
    return mb.mesh();
}

// `segments` facets from angle a0, each `step_deg` wide.
Mesh wall_strip(double r, double a0, double step_deg, int segments, double h, int rows = 1) {
    std::vector<double> angles;
    for (int s = 0; s <= segments; ++s) angles.push_back(a0 + s * step_deg);
    return wall(r, angles, h, rows);
}

// A quarter of a cylinder (r = 10 about z, angles 0..90 degrees in 8 facets)
// continued tangentially by a plane y = 10 reaching to x = -plane_len in
// `plane_cols` columns; `rows` rows along z in [0, 10].
Mesh quarter_with_tangent_plane(double plane_len, int plane_cols, int rows = 2, int segments = 8) {
    MeshBuilder mb;
    const double r = 10.0, h = 10.0;
    auto arc = [&](int s, int row) {
        const double a = 0.5 * PI * s / segments;
        return Vec3(r * std::cos(a), r * std::sin(a), h * row / rows);
    };
    auto flat = [&](int c, int row) { return Vec3(-plane_len * c / plane_cols, r, h * row / rows); };
    for (int row = 0; row < rows; ++row) {
        for (int s = 0; s < segments; ++s) {
            mb.tri(arc(s, row), arc(s + 1, row), arc(s + 1, row + 1));
            mb.tri(arc(s, row), arc(s + 1, row + 1), arc(s, row + 1));
        }
        for (int c = 0; c < plane_cols; ++c) {
            mb.tri(flat(c, row), flat(c + 1, row), flat(c + 1, row + 1));
            mb.tri(flat(c, row), flat(c + 1, row + 1), flat(c, row + 1));
        }
    }
    return mb.mesh();
}

Mesh transformed(Mesh m, const Eigen::Matrix3d& rot, const Vec3& shift) {
    for (Vec3& v : m.vertices) v = rot * v + shift;
    return m;
}

// Indices of the faces whose normal is perpendicular to `axis` (the walls of
// a prism), ascending.
std::vector<std::int64_t> faces_across(const Mesh& m, const Vec3& axis) {
    std::vector<std::int64_t> out;
    const std::vector<Vec3> n = face_normals(m);
    for (std::size_t i = 0; i < n.size(); ++i)
        if (std::abs(n[i].dot(axis)) < 1e-9) out.push_back(static_cast<std::int64_t>(i));
    return out;
}

void expect_parallel(const Vec3& a, const Vec3& b) { EXPECT_NEAR(std::abs(a.normalized().dot(b)), 1.0, 1e-9); }

// ---------------------------------------------------------------------------
// Full and partial cylinders.

TEST(CylinderRegions, ClosedPrismWallIsOneFullRegionWhateverTheAxis) {
    const struct {
        const char* name;
        Eigen::Matrix3d rot;
    } cases[] = {
        {"axis z", Eigen::Matrix3d::Identity()},
        // The in-plane frame switches its helper vector when the axis is
        // nearly along x.
        {"axis x", Eigen::AngleAxisd(PI / 2, Vec3::UnitY()).toRotationMatrix()},
        {"oblique", (Eigen::AngleAxisd(0.7, Vec3(1, 2, 3).normalized()) * Eigen::AngleAxisd(0.3, Vec3::UnitX()))
                        .toRotationMatrix()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 shift(3, -4, 5);
        const Mesh m = transformed(prism_mesh(ngon(0, 0, 10, 32), 0, 20), c.rot, shift);
        const Vec3 axis = c.rot * Vec3::UnitZ();
        const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
        // The fan caps are flat and skipped.
        ASSERT_EQ(regions.size(), 1u);
        const CylinderRegion& r = regions[0];
        EXPECT_EQ(r.tris, faces_across(m, axis));
        EXPECT_EQ(r.tris.size(), 64u);
        expect_parallel(r.axis, axis);
        EXPECT_NEAR(r.radius, 10.0, 1e-9);
        EXPECT_NEAR((r.center - (c.rot * Vec3(0, 0, 10) + shift)).norm(), 0.0, 1e-9);
        EXPECT_NEAR(r.height, 20.0, 1e-9);
        // 32 evenly spaced vertices: the widest empty sector is one facet.
        EXPECT_NEAR(r.coverage_deg, 360.0 - 360.0 / 32, 1e-9);
    }
}

TEST(CylinderRegions, CoverageOfPartialWallsDoesNotDependOnTheVertexSpreadAlongTheAxis) {
    const struct {
        const char* name;
        Mesh mesh;
        double coverage;
        double height;
    } cases[] = {
        // Half disc: 16 facets of the 32-gon and a flat side.
        {"half prism", prism_mesh(cut_ngon(0, 0, 10, 32, index_range(0, 16)), 0, 6), 180.0, 6.0},
        {"half strip, one row", wall_strip(10, 0, 11.25, 16, 6), 180.0, 6.0},
        {"half strip, five rows", wall_strip(10, 0, 11.25, 16, 6, 5), 180.0, 6.0},
        {"quarter strip", wall_strip(5, 30, 10, 9, 2, 3), 90.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CylinderRegion> regions = detect_cylinder_regions(c.mesh);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_NEAR(regions[0].coverage_deg, c.coverage, 1e-9);
        EXPECT_NEAR(regions[0].height, c.height, 1e-9);
        expect_parallel(regions[0].axis, Vec3::UnitZ());
        EXPECT_NEAR(regions[0].center.head<2>().norm(), 0.0, 1e-9);
    }
}

TEST(CylinderRegions, BossOnBlockIsTheOnlyRegion) {
    const Mesh m = boss_on_block_mesh(40, 5, ngon(20, 20, 8, 32), 6);
    const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
    ASSERT_EQ(regions.size(), 1u);
    const CylinderRegion& r = regions[0];
    EXPECT_EQ(r.tris.size(), 64u);
    EXPECT_NEAR(r.radius, 8.0, 1e-9);
    EXPECT_NEAR((r.center - Vec3(20, 20, 8)).norm(), 0.0, 1e-9);
    EXPECT_NEAR(r.height, 6.0, 1e-9);
    expect_parallel(r.axis, Vec3::UnitZ());
}

TEST(CylinderRegions, RegionsComeOrderedBySmallestTriangleWithAscendingMembers) {
    // A second part whose wall triangles come first; a block in between.
    const Mesh small = prism_mesh(ngon(50, 0, 3, 24), 0, 2);
    const Mesh big = prism_mesh(ngon(0, 0, 10, 32), 0, 20);
    const Mesh m = fixtures::join(fixtures::join(small, fixtures::box(Vec3(-40, -40, 0))), big);
    const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_NEAR(regions[0].radius, 3.0, 1e-9);
    EXPECT_NEAR(regions[1].radius, 10.0, 1e-9);
    EXPECT_LT(regions[0].tris.front(), regions[1].tris.front());
    for (const CylinderRegion& r : regions) EXPECT_TRUE(std::is_sorted(r.tris.begin(), r.tris.end()));
}

TEST(CylinderRegions, SharpEdgeSplitsOneCylinderIntoTwoRegions) {
    // Facets of 10 degrees, 0..90 and 150..240, joined by one 60 degree facet
    // whose normal turns by 35 degrees from its neighbours.
    std::vector<double> angles;
    for (int a = 0; a <= 90; a += 10) angles.push_back(a);
    for (int a = 150; a <= 240; a += 10) angles.push_back(a);
    const Mesh m = wall(10, angles, 4);
    const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_NEAR(regions[0].radius, regions[1].radius, 1e-9);
    expect_parallel(regions[0].axis, regions[1].axis);
}

// ---------------------------------------------------------------------------
// What is not a region.

TEST(CylinderRegions, NoRegionOnBoxesFlatsNarrowStripsAndEmptyMeshes) {
    MeshBuilder grid;  // a flat 4 x 4 grid: 32 triangles, one flat group
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            grid.tri(Vec3(i, j, 0), Vec3(i + 1, j, 0), Vec3(i + 1, j + 1, 0));
            grid.tri(Vec3(i, j, 0), Vec3(i + 1, j + 1, 0), Vec3(i, j + 1, 0));
        }
    const struct {
        const char* name;
        Mesh mesh;
    } cases[] = {
        {"box", fixtures::box(Vec3::Zero(), Vec3(3, 4, 5))},
        {"flat grid", grid.mesh()},
        // 3 facets of 10 degrees in 4 rows (24 triangles): a 30 degree strip
        // is flat by its mean normal.
        {"30 degree strip", wall_strip(10, 0, 10, 3, 8, 4)},
        // Every triangle with its own vertices: nothing shares an edge.
        {"unwelded cylinder", fixtures::soup(prism_mesh(ngon(0, 0, 10, 32), 0, 20))},
        // Facets 30 degrees apart do not join.
        {"coarse 12-gon prism", prism_mesh(ngon(0, 0, 10, 12), 0, 20)},
        {"empty", Mesh()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(detect_cylinder_regions(c.mesh).empty());
    }
}

TEST(CylinderRegions, EightTrianglesAreExaminedSevenAreNot) {
    // 4 facets of 15 degrees: 8 triangles spanning 60 degrees.
    const Mesh eight = wall_strip(10, 0, 15, 4, 5);
    ASSERT_EQ(eight.faces.size(), 8u);
    EXPECT_EQ(detect_cylinder_regions(eight).size(), 1u);
    // Without the triangle at one end of the chain of edge neighbours.
    Mesh seven = eight;
    seven.faces.erase(seven.faces.begin() + 6);
    EXPECT_TRUE(detect_cylinder_regions(seven).empty());
    // The size threshold is a parameter.
    EXPECT_EQ(detect_cylinder_regions(seven, 20.0, 7).size(), 1u);
}

TEST(CylinderRegions, JoinThresholdIsStrict) {
    // 9 facets, each turning by the given angle from the last: 18 triangles.
    const struct {
        double step_deg;
        std::size_t regions;
    } cases[] = {{19.9, 1}, {20.0, 0}, {20.1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step_deg);
        EXPECT_EQ(detect_cylinder_regions(wall_strip(10, 0, c.step_deg, 9, 5)).size(), c.regions);
    }
}

TEST(CylinderRegions, NoisyWallsKeepOnlyVerticesWithinTwoPercentOfTheRadius) {
    const struct {
        double amplitude;  // radial noise, fraction of the radius
        bool whole;        // every triangle stays in the region
    } cases[] = {{0.002, true}, {0.08, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        Mesh m = wall_strip(10, 0, 11.25, 32, 20, 4);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-c.amplitude, c.amplitude);
        for (Vec3& v : m.vertices) {
            const double k = 1.0 + u(rng);
            v = Vec3(v.x() * k, v.y() * k, v.z());
        }
        for (const CylinderRegion& r : detect_cylinder_regions(m)) {
            EXPECT_EQ(r.tris.size() == m.faces.size(), c.whole);
            EXPECT_GT(std::abs(r.axis.dot(Vec3::UnitZ())), 0.99);
            // Every vertex of the region lies on the fitted cylinder to 2 %.
            for (std::int64_t t : r.tris)
                for (int v : m.faces[static_cast<std::size_t>(t)]) {
                    const Vec3 rel = m.vertices[static_cast<std::size_t>(v)] - r.center;
                    EXPECT_LE(std::abs((rel - rel.dot(r.axis) * r.axis).norm() - r.radius), 0.02 * r.radius + 1e-12);
                }
        }
    }
}

TEST(CylinderRegions, TriangleIndexOutsideTheVerticesThrows) {
    Mesh m = prism_mesh(ngon(0, 0, 10, 32), 0, 20);
    m.faces[5][1] = static_cast<int>(m.vertices.size());
    EXPECT_THROW(detect_cylinder_regions(m), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Rescue by axis vote.

TEST(CylinderRegions, QuarterCylinderWithTangentPlaneIsRescuedToItsCylinderTriangles) {
    const Mesh m = quarter_with_tangent_plane(10.0, 4);
    const std::vector<Vec3> n = face_normals(m);
    const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
    ASSERT_EQ(regions.size(), 1u);
    const CylinderRegion& r = regions[0];
    // Only the arc's triangles (normal not along +y) are kept.
    std::vector<std::int64_t> arc;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i].y() < 1.0 - 1e-12) arc.push_back(static_cast<std::int64_t>(i));
    EXPECT_EQ(r.tris, arc);
    EXPECT_NEAR(r.radius, 10.0, 1e-9);
    EXPECT_NEAR(r.center.head<2>().norm(), 0.0, 1e-9);
    EXPECT_NEAR(r.center.z(), 5.0, 1e-9);
    EXPECT_NEAR(r.coverage_deg, 90.0, 1e-9);
    expect_parallel(r.axis, Vec3::UnitZ());
}

TEST(CylinderRegions, RescueOfALargeGroupSamplesPairsAndStillFindsTheAxis) {
    // 400 facets over a quarter turn in 4 rows: 3 200 triangles of the
    // cylinder and 80 of the plane, about 5 million pairs of normals.
    const Mesh m = quarter_with_tangent_plane(10.0, 10, 4, 400);
    const std::vector<CylinderRegion> regions = detect_cylinder_regions(m);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].tris.size(), 3200u);
    EXPECT_NEAR(regions[0].radius, 10.0, 1e-9);
}

TEST(CylinderRegions, RescueFailsWithoutVotesOrWithTooFewTrianglesKept) {
    const Mesh quarter = quarter_with_tangent_plane(10.0, 4);
    const std::vector<Vec3> n = face_normals(quarter);
    std::vector<std::int64_t> all(quarter.faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int64_t>(i);

    const std::optional<RegionRescue> ok = _rescue_region_by_axis_vote(all, quarter.faces, quarter.vertices, n, 0.02);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->tris.size(), 32u);
    expect_parallel(ok->axis, Vec3::UnitZ());
    EXPECT_NEAR(ok->axis.norm(), 1.0, 1e-12);
    Vec3 mean = Vec3::Zero();
    for (const Vec3& p : ok->points) mean += p;
    EXPECT_NEAR((ok->mean - mean / static_cast<double>(ok->points.size())).norm(), 0.0, 1e-12);

    // Only the plane's triangles: all normals parallel, no pair votes.
    std::vector<std::int64_t> plane;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i].y() > 1.0 - 1e-12) plane.push_back(static_cast<std::int64_t>(i));
    ASSERT_FALSE(plane.empty());
    EXPECT_FALSE(_rescue_region_by_axis_vote(plane, quarter.faces, quarter.vertices, n, 0.02));

    // Five triangles of a cylinder: all inliers, but fewer than 6.
    Mesh few = wall_strip(10, 0, 15, 3, 5);
    few.faces.pop_back();
    const std::vector<std::int64_t> five{0, 1, 2, 3, 4};
    EXPECT_FALSE(_rescue_region_by_axis_vote(five, few.faces, few.vertices, face_normals(few), 0.02));
    // Six are enough.
    const Mesh six = wall_strip(10, 0, 15, 3, 5);
    const std::vector<std::int64_t> all6{0, 1, 2, 3, 4, 5};
    EXPECT_TRUE(_rescue_region_by_axis_vote(all6, six.faces, six.vertices, face_normals(six), 0.02));
}

}  // namespace
}  // namespace corvane
