#include "core/convert/mesh_to_solid.h"
#include "core/convert/sewing_driver.h"
#include "core/convert/shared_topology.h"
#include "core/features/shape_validity.h"
#include "core/convert/region_faces.h"
#include "mesh/coplanar_faces.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "mesh_fixtures.h"

#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Precision.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Closed surface of a set of unit voxels (cells given by their lower corner),
// two triangles per exposed cell side, welded, wound outward. The cells must
// not meet only along an edge (that would make an edge of four triangles).
Mesh voxels(const std::set<std::array<int, 3>>& cells) {
    Mesh m;
    std::map<std::array<int, 3>, int> index;
    const auto vert = [&](const std::array<int, 3>& p) {
        auto it = index.find(p);
        if (it != index.end()) return it->second;
        m.vertices.emplace_back(p[0], p[1], p[2]);
        return index[p] = static_cast<int>(m.vertices.size()) - 1;
    };
    for (const auto& c : cells)
        for (int axis = 0; axis < 3; ++axis)
            for (int side : {0, 1}) {
                std::array<int, 3> n = c;
                n[axis] += side ? 1 : -1;
                if (cells.count(n)) continue;
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                std::array<int, 3> p = c;
                p[axis] += side;
                std::array<int, 3> pu = p, pv = p, puv = p;
                pu[u] += 1, pv[v] += 1, puv[u] += 1, puv[v] += 1;
                // u x v points along +axis: wind (p, pu, puv) for the + side.
                const int a = vert(p), b = vert(pu), cc = vert(puv), d = vert(pv);
                if (side) {
                    m.faces.push_back({a, b, cc});
                    m.faces.push_back({a, cc, d});
                } else {
                    m.faces.push_back({a, cc, b});
                    m.faces.push_back({a, d, cc});
                }
            }
    return m;
}

long long count(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
    long long n = 0;
    for (TopExp_Explorer ex(s, kind); ex.More(); ex.Next()) ++n;
    return n;
}

// The kernel's way: one face per triangle, sewn, solids, merged by
// ShapeUpgrade_UnifySameDomain.
TopoDS_Shape kernel_merged(const Mesh& mesh) {
    const SewAttempt sewn = _sew(_build_planar_faces(mesh, {}), 1e-6);
    ShapeFix_Solid fixer;
    BRep_Builder bb;
    TopoDS_Compound solids;
    bb.MakeCompound(solids);
    for (TopExp_Explorer ex(sewn.shape, TopAbs_SHELL); ex.More(); ex.Next())
        bb.Add(solids, fixer.SolidFromShell(TopoDS::Shell(ex.Current())));
    ShapeUpgrade_UnifySameDomain unify(solids, Standard_True, Standard_True, Standard_False);
    unify.Build();
    return unify.Shape();
}

Mesh tilted(Mesh m, double angle) {
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(angle, Vec3(1, 2, 3).normalized())).toRotationMatrix();
    for (Vec3& p : m.vertices) p = r * p;
    return m;
}

struct Case {
    std::string name;
    Mesh mesh;
    std::size_t faces;
};

std::vector<Case> cases() {
    std::set<std::array<int, 3>> frame, steps;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            if (x != 1 || y != 1) frame.insert({x, y, 0});
    for (int x = 0; x < 4; ++x)
        for (int h = 0; h <= x; ++h) steps.insert({x, 0, h});
    // A 4 x 4 x 2 slab with a bump on top and a pit beside it, meeting at one
    // corner: the outline of the top face passes that corner twice (this
    // read freed memory while the outline was split there).
    std::set<std::array<int, 3>> corner;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 2; ++z) corner.insert({x, y, z});
    corner.erase({2, 2, 1});
    corner.insert({1, 1, 2});
    return {
        {"box", fixtures::box(), 6},
        {"grid box: straight runs of edges become one edge", merge_vertices(fixtures::checkerboard_cube(4, true)), 6},
        {"frame: the top and bottom faces carry a hole", voxels(frame), 4 + 4 + 2},
        {"stairs: L-shaped sides", voxels(steps), 2 + 4 + 4 + 1 + 1},
        {"bump and pit meeting at a corner", voxels(corner), 0},
        {"two boxes: two shells", fixtures::join(fixtures::box(), fixtures::box(Vec3(3, 0, 0))), 12},
        {"tilted box: normals no longer exact", tilted(fixtures::box(), 0.3), 0},
        {"tilted grid box", tilted(merge_vertices(fixtures::checkerboard_cube(3, true)), 0.3), 0},
    };
}

TEST(CoplanarFaces, SameFacesAndVolumeAsTheKernelsMerge) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<CoplanarFaces> regions =
            merge_coplanar_triangles(c.mesh, half_edge_partners(c.mesh), Precision::Angular());
        ASSERT_TRUE(regions.has_value());
        const TopoDS_Shape shells = build_region_shells(c.mesh, *regions);
        const TopoDS_Shape reference = kernel_merged(c.mesh);
        if (c.faces) EXPECT_EQ(regions->faces.size(), c.faces);
        EXPECT_EQ(count(shells, TopAbs_FACE), count(reference, TopAbs_FACE));
        EXPECT_TRUE(BRepCheck_Analyzer(shells).IsValid());

        const ConvertResult r = mesh_to_solid(c.mesh);
        EXPECT_TRUE(r.is_solid);
        EXPECT_TRUE(r.is_valid);
        EXPECT_EQ(r.face_count, count(reference, TopAbs_FACE));
        EXPECT_NEAR(r.solid_volume, _shape_volume(reference), 1e-9 * std::abs(_shape_volume(reference)));
        EXPECT_NEAR(r.solid_volume, mesh_volume(c.mesh), 1e-9 * mesh_volume(c.mesh));
        EXPECT_TRUE(r.notes.empty());
    }
}

TEST(CoplanarFaces, EdgesAreSharedAndStraightRunsJoined) {
    // Grid box of 3 x 3 cells per side: each side is one face bounded by four
    // edges of four vertices collapsed into one straight edge each; every
    // edge is used once in each direction.
    const Mesh grid = merge_vertices(fixtures::checkerboard_cube(3, true));
    const std::optional<CoplanarFaces> regions =
        merge_coplanar_triangles(grid, half_edge_partners(grid), Precision::Angular());
    ASSERT_TRUE(regions.has_value());
    ASSERT_EQ(regions->faces.size(), 6u);
    EXPECT_EQ(regions->chains.size(), 12u);
    for (const auto& chain : regions->chains) EXPECT_EQ(chain.size(), 4u);
    std::map<int, std::pair<int, int>> uses;  // chain -> forward, reversed uses
    for (const CoplanarFaces::Face& f : regions->faces) {
        ASSERT_EQ(f.loops.size(), 1u);
        EXPECT_EQ(f.loops[0].chains.size(), 4u);
        EXPECT_EQ(f.off_plane, 0.0);
        for (const auto& c : f.loops[0].chains) (c.second ? uses[c.first].second : uses[c.first].first)++;
    }
    for (const auto& u : uses) EXPECT_EQ(u.second, std::make_pair(1, 1));
}

TEST(CoplanarFaces, HoleLoopFollowsTheOuterOne) {
    std::set<std::array<int, 3>> frame;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            if (x != 1 || y != 1) frame.insert({x, y, 0});
    const Mesh m = voxels(frame);
    const std::optional<CoplanarFaces> regions = merge_coplanar_triangles(m, half_edge_partners(m), Precision::Angular());
    ASSERT_TRUE(regions.has_value());
    int holed = 0;
    for (const CoplanarFaces::Face& f : regions->faces) {
        if (f.loops.size() == 2) {
            ++holed;
            // Outer 3 x 3 square (4 corners), then the 1 x 1 hole.
            EXPECT_EQ(f.loops[0].chains.size(), 4u);
            EXPECT_EQ(f.loops[1].chains.size(), 4u);
            std::size_t outer_len = 0;
            for (const auto& c : f.loops[0].chains) outer_len += regions->chains[c.first].size() - 1;
            EXPECT_EQ(outer_len, 12u);
        }
    }
    EXPECT_EQ(holed, 2);
}

TEST(CoplanarFaces, RegionEdgesShorterThanTheKernelsPrecisionAreBuilt) {
    // A unit cube with its corner at (1, 1, 1) cut off by a triangle whose
    // sides are 7e-8 long: closed and consistently wound, but the kernel's
    // edge maker refuses two vertices closer than 1e-7, which stopped the
    // whole conversion.
    const double e = 5e-8;
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
                  {1, 1, 1 - e}, {1, 1 - e, 1}, {1 - e, 1, 1}};
    const auto fan = [&](std::vector<int> poly) {
        for (std::size_t i = 1; i + 1 < poly.size(); ++i) m.faces.push_back({poly[0], poly[i], poly[i + 1]});
    };
    fan({0, 2, 3, 1});        // z = 0
    fan({0, 1, 5, 4});        // y = 0
    fan({0, 4, 6, 2});        // x = 0
    fan({1, 3, 7, 8, 5});     // x = 1
    fan({2, 6, 9, 7, 3});     // y = 1
    fan({4, 5, 8, 9, 6});     // z = 1
    m.faces.push_back({7, 9, 8});  // the cut
    ASSERT_TRUE(merge_coplanar_triangles(m, half_edge_partners(m), Precision::Angular()).has_value());
    const ConvertResult r = mesh_to_solid(m);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.solid_count, 1);
    EXPECT_EQ(r.face_count, 7);
    EXPECT_NEAR(r.solid_volume, 1.0, 1e-9);
}

TEST(CoplanarFaces, RefusesWhatIsNotAClosedManifold) {
    Mesh open = fixtures::box();
    open.faces.pop_back();
    EXPECT_FALSE(merge_coplanar_triangles(open, half_edge_partners(open), Precision::Angular()).has_value());
    Mesh flat = fixtures::box();
    flat.vertices.push_back(flat.vertices[0]);  // a triangle without area
    flat.faces[0][0] = static_cast<int>(flat.vertices.size()) - 1;
    flat.faces[0][1] = static_cast<int>(flat.vertices.size()) - 1;
    EXPECT_FALSE(merge_coplanar_triangles(flat, half_edge_partners(flat), Precision::Angular()).has_value());
}

}  // namespace
}  // namespace corvane
