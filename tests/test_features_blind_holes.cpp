// Blind-hole reconstruction.

#include "core/features/blind_holes.h"
#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/features/shape_validity.h"
#include "core/features/survey_count.h"
#include "mesh/mesh_measure.h"
#include "test_features_fixtures.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace testfx;

// A true circle is one closed edge on a circular curve. A polygon from the mesh has one straight
// edge per side and fails on the count, before the first edge is looked at.
bool is_circle_wire(const TopoDS_Wire& w) {
    const auto edges = _explore_kind(w, TopAbs_EDGE);
    return edges.size() == 1 && BRepAdaptor_Curve(TopoDS::Edge(edges[0])).GetType() == GeomAbs_Circle;
}

TEST(FeatBlindHoles, FlatBottomedHoleIsRebuilt) {
    // Radius 3, depth 10, sewing tolerance 0.01: dtol = max(0.02, 0.06).
    const TopoDS_Shape block = cut_blind_box(20, 20, 20, {10, 10, 3, 24}, 10);
    ASSERT_TRUE(BRepCheck_Analyzer(block).IsValid());
    const double v_in = _shape_volume(block);
    std::vector<std::pair<int, std::string>> calls;

    // 34.6 is the diagonal of the 20 x 20 x 20 block, sqrt(1200) = 34.64, rounded down.
    const ReplacerResult r = replace_blind_holes(block, 34.6, 0.01,
                                                 [&](int p, const std::string& m) { calls.emplace_back(p, m); });

    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.notes, std::vector<std::string>{"识别并重建 1 个真圆柱盲孔"});
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    EXPECT_EQ(count_cylindrical_faces(r.shape), 1);
    // The tolerance of 0.008 tells a cylinder from the polygon it replaces: the round hole removes
    // 90 * pi = 282.74, the 24-sided one about 279.52.
    EXPECT_NEAR(_shape_volume(r.shape), 8000 - PI * 9 * 10, 1e-6 * 8000);
    // The input must keep its volume, since the rebuilt shape is returned separately.
    EXPECT_DOUBLE_EQ(_shape_volume(block), v_in);

    int mouths = 0, bottoms = 0;
    for (const TopoDS_Face& f : iter_faces(r.shape)) {
        const auto info = _face_info(f);
        if (!info) continue;
        const std::vector<TopoDS_Wire> wires = iter_wires(f);
        const double z = info->plane.Location().Z();
        // The two results add up as 0 or 1 each, so a sum of 1 means one round mouth and one
        // outline that is not round, in whichever order the wires come.
        if (std::abs(z - 20) < 1e-9 && wires.size() == 2 && is_circle_wire(wires[0]) + is_circle_wire(wires[1]) == 1)
            ++mouths;
        if (std::abs(z - 10) < 1e-9 && wires.size() == 1 && is_circle_wire(wires[0])) {
            ++bottoms;
            EXPECT_GT(info->n_eff.z(), 0.9);  // faces up, out of the material
        }
    }
    EXPECT_EQ(mouths, 1);
    EXPECT_EQ(bottoms, 1);

    const std::vector<std::pair<int, std::string>> want{{50, "识别盲孔特征…"}, {50, "重建盲孔 1/1…"}};
    EXPECT_EQ(calls, want);
}

TEST(FeatBlindHoles, WallAndBottomSearch) {
    const TopoDS_Shape block = cut_blind_box(20, 20, 20, {10, 10, 3, 24}, 10);
    std::vector<CircleLoop> inner;
    for (const CircleLoop& l : detect_circle_loops(iter_faces(block), 34.6))
        if (l.is_inner) inner.push_back(l);
    ASSERT_EQ(inner.size(), 1u);
    const std::optional<BlindWall> wall = _detect_blind_wall(block, inner[0], 0.01);
    ASSERT_TRUE(wall);
    EXPECT_NEAR(wall->depth, 10.0, 1e-9);
    // The index counts faces in the order iter_faces yields them, so it has meaning only for the
    // shape that was searched.
    const auto bottom = _face_info(iter_faces(block)[static_cast<std::size_t>(wall->bottom_index)]);
    ASSERT_TRUE(bottom);
    EXPECT_NEAR(bottom->plane.Location().Z(), 10.0, 1e-9);
}

TEST(FeatBlindHoles, SolidWithoutInnerLoopsGivesNothing) {
    const TopoDS_Shape box = in_compound(BRepPrimAPI_MakeBox(10, 10, 10).Shape());
    const ReplacerResult r = replace_blind_holes(box, 17.3, 0.01);
    EXPECT_EQ(r.count, 0);
    // With nothing to rebuild the input shape itself comes back, not an equal copy.
    EXPECT_TRUE(r.shape.IsSame(box));
    EXPECT_TRUE(r.notes.empty());
}

TEST(FeatBlindHoles, ThroughHoleLoopsHaveNoBottom) {
    // The hole has a circle loop at each end, but its walls lead to the opposite face of the plate
    // and not to a closed bottom.
    const TopoDS_Shape plate = prism_plate(30, 30, 6, {{15, 15, 5, 32}});
    const ReplacerResult r = replace_blind_holes(plate, 43, 1e-3);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.shape.IsSame(plate));
    EXPECT_TRUE(r.notes.empty());
}

// As reconstruction makes them: a plate 12 thick with, cell by cell, a flat
// hole, a hole ending in a cone, one 57 radii deep, one 11.5 radii deep and a
// second flat hole.
TEST(FeatBlindHoles, OnlyFlatBottomsWithinFiftyRadiiAreRebuilt) {
    // The limit grows with the radius: at 0.2 it is 50 * 0.2 = 10, so a depth of 11.5 is too much,
    // while at radius 1 the same depth is far below 50.
    const Mesh mesh = plate_mesh(5, 1, 20, 12,
                                 {{Cell::BlindFlat, 3, 24, 10},
                                  {Cell::BlindCone, 3, 24, 8, 1.5},
                                  {Cell::BlindFlat, 0.2, 16, 11.5},
                                  {Cell::BlindFlat, 1, 16, 11.5},
                                  {Cell::BlindFlat, 3, 24, 10}});
    const ConvertResult cr = mesh_to_solid(mesh);
    ASSERT_TRUE(cr.is_valid);
    const double diag = mesh_diagonal(mesh);

    std::vector<CircleLoop> inner;
    for (const CircleLoop& l : detect_circle_loops(iter_faces(cr.shape), diag))
        if (l.is_inner) inner.push_back(l);
    // All five mouths are found as circle loops, so the two rejections below come from the search
    // for wall and bottom.
    ASSERT_EQ(inner.size(), 5u);
    for (const CircleLoop& l : inner) {
        // Cells are 20 wide, so the second one, with the cone, has its centre at x = 30. The hole
        // that is too deep is the one with radius 0.2.
        const bool cone = std::abs(l.center.x() - 30) < 1e-6;
        const bool too_deep = std::abs(l.radius - 0.2) < 1e-6;
        EXPECT_EQ(_detect_blind_wall(cr.shape, l, cr.sew_tolerance).has_value(), !cone && !too_deep)
            << l.center.transpose();
    }

    const ReplacerResult r = replace_blind_holes(cr.shape, diag, cr.sew_tolerance);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.notes, std::vector<std::string>{"识别并重建 3 个真圆柱盲孔"});
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    // Radii are sorted because the order of the faces is not part of the check. Neither the cone's
    // hole nor the narrow one may add a cylinder.
    std::vector<double> radii;
    for (const TopoDS_Face& f : iter_faces(r.shape)) {
        BRepAdaptor_Surface s(f);
        if (s.GetType() == GeomAbs_Cylinder) radii.push_back(s.Cylinder().Radius());
    }
    std::sort(radii.begin(), radii.end());
    ASSERT_EQ(radii.size(), 3u);
    EXPECT_NEAR(radii[0], 1.0, 1e-9);
    EXPECT_NEAR(radii[1], 3.0, 1e-9);
    EXPECT_NEAR(radii[2], 3.0, 1e-9);
}

TEST(FeatBlindHoles, TiltedBottomIsNotABottom) {
    // Cut with a prism whose lower end is slanted 30 degrees.
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(20, 20, 20).Shape();
    Points3 ring = ngon(10, 10, 3, 24, 0.0);
    // Over x from 7 to 13 the bottom rises from about 8.27 to 11.73, since 3 * tan(30 degrees) =
    // 1.73.
    for (Vec3& p : ring) p.z() = 10 + (p.x() - 10) * std::tan(30 * PI / 180);
    BRepBuilderAPI_MakeFace bottom(polygon_wire(ring), true);
    ASSERT_TRUE(bottom.IsDone());
    // Moved up by 15, the slanted upper end lies at 23.27 or higher, clear of the top face at 20.
    // The mouth is therefore a regular polygon as before, and the tilt of the bottom is what sets
    // this hole apart.
    const TopoDS_Shape tool = BRepPrimAPI_MakePrism(bottom.Face(), gp_Vec(0, 0, 15)).Shape();
    const TopoDS_Shape block = in_compound(unify(BRepAlgoAPI_Cut(box, tool).Shape()));
    const ReplacerResult r = replace_blind_holes(block, 34.6, 0.01);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.notes.empty());
}

}  // namespace
}  // namespace corvane
