// Through-hole reconstruction.

#include "core/brep/brep_walk.h"
#include "core/features/shape_validity.h"
#include "core/features/survey_count.h"
#include "core/features/through_holes.h"
#include "mesh/mesh_measure.h"
#include "test_features_fixtures.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using namespace testfx;

struct Progress {
    std::vector<std::pair<int, std::string>> calls;
    ProgressCb cb() {
        return [this](int p, const std::string& m) { calls.emplace_back(p, m); };
    }
};

std::vector<double> cylinder_radii(const TopoDS_Shape& shape) {
    std::vector<double> out;
    for (const TopoDS_Face& f : iter_faces(shape)) {
        BRepAdaptor_Surface s(f);
        if (s.GetType() == GeomAbs_Cylinder) out.push_back(s.Cylinder().Radius());
    }
    return out;
}

// Number of one-edge circular wires of a face.
int circular_wires(const TopoDS_Face& face) {
    int n = 0;
    for (const TopoDS_Wire& w : iter_wires(face)) {
        const auto edges = _explore_kind(w, TopAbs_EDGE);
        if (edges.size() == 1 && BRepAdaptor_Curve(TopoDS::Edge(edges[0])).GetType() == GeomAbs_Circle) ++n;
    }
    return n;
}

TEST(FeatThroughHoles, PlateHolesBecomeExactCylinders) {
    const std::vector<HoleSpec> holes{{10, 10, 5, 48}, {30, 10, 3.175, 48}, {50, 10, 2.54, 48}};
    const TopoDS_Shape plate = prism_plate(60, 20, 5, holes);
    const double v_in = _shape_volume(plate);
    const std::size_t faces_in = iter_faces(plate).size();
    Progress progress;

    const ReplacerResult r = replace_circular_holes(plate, 63.4, 1e-3, progress.cb());

    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "识别并重建 3/3 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）");
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    EXPECT_EQ(count_cylindrical_faces(r.shape), 3);
    std::vector<double> radii = cylinder_radii(r.shape);
    std::sort(radii.begin(), radii.end());
    ASSERT_EQ(radii.size(), 3u);
    EXPECT_NEAR(radii[0], 2.54, 1e-9);
    EXPECT_NEAR(radii[1], 3.175, 1e-9);
    EXPECT_NEAR(radii[2], 5.0, 1e-9);
    const double exact = 60 * 20 * 5 - PI * (25 + 3.175 * 3.175 + 2.54 * 2.54) * 5;
    EXPECT_NEAR(_shape_volume(r.shape), exact, 1e-6 * exact);
    // 2 x 48 walls gone per hole, one lateral face added.
    EXPECT_EQ(iter_faces(r.shape).size(), faces_in - 3 * 48 + 3);
    // Both mouth faces hold all three circles.
    int faces_with_three = 0;
    for (const TopoDS_Face& f : iter_faces(r.shape)) faces_with_three += circular_wires(f) == 3;
    EXPECT_EQ(faces_with_three, 2);
    // The input is left as it was.
    EXPECT_EQ(iter_faces(plate).size(), faces_in);
    EXPECT_DOUBLE_EQ(_shape_volume(plate), v_in);
    EXPECT_EQ(count_cylindrical_faces(plate), 0);

    const std::vector<std::pair<int, std::string>> want{
        {10, "识别圆孔特征…"}, {10, "重建通孔 1/3…"}, {30, "重建通孔 2/3…"}, {60, "重建通孔 3/3…"}};
    EXPECT_EQ(progress.calls, want);
}

TEST(FeatThroughHoles, UntouchedFacesStayTheSameObjects) {
    const TopoDS_Shape plate = prism_plate(40, 20, 4, {{10, 10, 4, 32}});
    const ReplacerResult r = replace_circular_holes(plate, 45, 1e-3);
    ASSERT_EQ(r.count, 1);
    int same = 0;
    for (const TopoDS_Face& f : iter_faces(r.shape))
        for (const TopoDS_Face& g : iter_faces(plate)) same += f.IsSame(g);
    EXPECT_EQ(same, 4);  // the four outer side faces; walls dropped, mouths rebuilt
}

TEST(FeatThroughHoles, SolidWithoutLoopsIsReturnedUntouched) {
    const TopoDS_Shape box = in_compound(BRepPrimAPI_MakeBox(10, 10, 10).Shape());
    Progress progress;
    const ReplacerResult r = replace_circular_holes(box, 17.3, 1e-3, progress.cb());
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.shape.IsSame(box));
    EXPECT_TRUE(r.notes.empty());
    ASSERT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(progress.calls[0].first, 10);
}

TEST(FeatThroughHoles, OuterRimsAloneAreNotHoles) {
    // A faceted cylinder: its end faces' rims are circle loops, but outer ones.
    const TopoDS_Shape cyl =
        in_compound(BRepPrimAPI_MakePrism(face_with_holes(ngon(0, 0, 5, 32), {}), gp_Vec(0, 0, 10)).Shape());
    const ReplacerResult r = replace_circular_holes(cyl, 15, 1e-3);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.shape.IsSame(cyl));
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "发现 0 个近圆孔环未配对成通孔（交由盲孔识别）");
}

TEST(FeatThroughHoles, CylinderTakesLoopARadiusAndCentre) {
    const TopoDS_Shape plate = prism_plate(30, 30, 6, {{15, 15, 5, 32}});
    const std::vector<TopoDS_Face> faces = iter_faces(plate);
    const std::vector<CircleLoop> loops = detect_circle_loops(faces, 43);
    std::vector<HolePair> pairs = pair_through_holes(loops, faces, 43);
    ASSERT_EQ(pairs.size(), 1u);
    HolePair pair = pairs[0];
    pair.loop_b.radius = 5.2;  // only tested for pairing, never used to build
    pair.loop_b.center += Vec3(0.1, 0, 0);
    const std::optional<SingleHole> hole = _build_single_hole(plate, pair, 1e-3);
    ASSERT_TRUE(hole);
    const gp_Cylinder cyl = BRepAdaptor_Surface(hole->lateral).Cylinder();
    EXPECT_NEAR(cyl.Radius(), 5.0, 1e-12);
    const Vec3 axis_point = to_vec3(cyl.Location());
    const Vec3 axis_dir = to_vec3(cyl.Axis().Direction());
    EXPECT_LT((axis_point - pair.base_point).cross(axis_dir).norm(), 1e-9);
    EXPECT_EQ(hole->drop.size(), 32u);
    EXPECT_EQ(hole->replacements.size(), 2u);
}

TEST(FeatThroughHoles, ReversedMouthFaceIsRebuiltValid) {
    // The lower face of a prism plate is stored reversed; its rebuilt
    // version must keep its outer boundary the right way round.
    const TopoDS_Shape plate = prism_plate(30, 30, 6, {{15, 15, 5, 32}});
    const std::vector<TopoDS_Face> faces = iter_faces(plate);
    const std::vector<CircleLoop> loops = detect_circle_loops(faces, 43);
    const std::vector<HolePair> pairs = pair_through_holes(loops, faces, 43);
    ASSERT_EQ(pairs.size(), 1u);
    const std::optional<SingleHole> hole = _build_single_hole(plate, pairs[0], 1e-3);
    ASSERT_TRUE(hole);
    int reversed_seen = 0;
    for (const auto& [index, slots] : hole->replacements) {
        const TopoDS_Face& old_face = faces[static_cast<std::size_t>(index)];
        reversed_seen += old_face.Orientation() == TopAbs_REVERSED;
        const TopoDS_Face rebuilt = _rebuild_face(old_face, slots);
        EXPECT_TRUE(BRepCheck_Analyzer(rebuilt).IsValid()) << index;
        EXPECT_EQ(rebuilt.Orientation(), old_face.Orientation());
        EXPECT_LT((_face_info(rebuilt)->n_eff - _face_info(old_face)->n_eff).norm(), 1e-12);
    }
    EXPECT_EQ(reversed_seen, 1);
}

// From here on the solids come out of reconstruction, as in a conversion.

TEST(FeatThroughHoles, HoleThatFailsIsLeftAsFacets) {
    // The middle hole is slanted: its mouths pair (offset 0.15 < 0.19) but its
    // walls are not on the cylinder, so the rebuilt shell does not hold.
    const Mesh mesh = plate_mesh(3, 1, 20, 5,
                                 {{Cell::Through, 5, 48}, {Cell::Through, 5, 48, 0, 0, 0.15}, {Cell::Through, 5, 48}});
    const ConvertResult cr = mesh_to_solid(mesh);
    ASSERT_TRUE(cr.is_valid);
    const ReplacerResult r = replace_circular_holes(cr.shape, mesh_diagonal(mesh), cr.sew_tolerance);
    EXPECT_EQ(r.count, 2);
    const std::vector<std::string> want{"识别并重建 2/3 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）",
                                        "其余 1 个孔未通过校验，保持面片"};
    EXPECT_EQ(r.notes, want);
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    EXPECT_EQ(count_cylindrical_faces(r.shape), 2);
}

// A barrel-shaped hole: its mouths pair as one hole of radius 4, but every
// face of its wall reaches out to the waist of radius 5, so nothing of the
// old wall lies in the band. The new wall would only be laid over the old
// one: the hole is skipped before any assembly, and says so.
TEST(FeatThroughHoles, HoleWithNoWallInItsBandIsSkipped) {
    BRepOffsetAPI_ThruSections loft(true, true);
    loft.AddWire(polygon_wire(ngon(10, 10, 3.6, 32, -1.0)));
    loft.AddWire(polygon_wire(ngon(10, 10, 5.0, 32, 2.5)));
    loft.AddWire(polygon_wire(ngon(10, 10, 3.6, 32, 6.0)));
    loft.Build();
    ASSERT_TRUE(loft.IsDone());
    const TopoDS_Shape plate = in_compound(unify(BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(20, 20, 5).Shape(), loft.Shape()).Shape()));
    ASSERT_TRUE(BRepCheck_Analyzer(plate).IsValid());
    const std::vector<TopoDS_Face> faces = iter_faces(plate);
    ASSERT_EQ(pair_through_holes(detect_circle_loops(faces, 30.0), faces, 30.0).size(), 1u);

    const ReplacerResult r = replace_circular_holes(plate, 30.0, 1e-3);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.shape.IsSame(plate));
    EXPECT_EQ(r.notes, (std::vector<std::string>{"检测到 1 个通孔但重建未通过校验，保持面片输出",
                                                 "1 个通孔环带内没有可移除的孔壁面，跳过重建"}));
}

TEST(FeatThroughHoles, VolumeLossIsCappedForAllHolesTogether) {
    // Five 24-gon holes of radius 5 in a 100 x 20 x 5 plate: each exact hole
    // removes 0.89 more than its facets, 0.055 % of the plate. Three fit under
    // the 0.2 % floor together, the fourth and fifth do not (although each
    // alone would). With 48-gons every hole fits.
    struct Case {
        int n;
        int applied;
    };
    for (const Case c : {Case{24, 3}, Case{48, 5}}) {
        const Mesh mesh = plate_mesh(5, 1, 20, 5, std::vector<CellSpec>(5, CellSpec{Cell::Through, 5, c.n}));
        const ConvertResult cr = mesh_to_solid(mesh);
        const ReplacerResult r = replace_circular_holes(cr.shape, mesh_diagonal(mesh), cr.sew_tolerance);
        EXPECT_EQ(r.count, c.applied) << c.n;
        const double loss = cr.solid_volume - _shape_volume(r.shape);
        EXPECT_GT(loss, 0.0);
        EXPECT_LE(loss, 0.002 * cr.solid_volume);
        if (c.applied < 5) {
            ASSERT_EQ(r.notes.size(), 2u);
            EXPECT_EQ(r.notes[1], "其余 2 个孔未通过校验，保持面片");
        }
    }
}

TEST(FeatThroughHoles, NothingPassesGivesTheFacetedNote) {
    // Every hole of this 12-gon plate loses 0.36 % on its own.
    const Mesh mesh = plate_mesh(2, 1, 20, 5, std::vector<CellSpec>(2, CellSpec{Cell::Through, 5, 12}));
    const ConvertResult cr = mesh_to_solid(mesh);
    const ReplacerResult r = replace_circular_holes(cr.shape, mesh_diagonal(mesh), cr.sew_tolerance);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.shape.IsSame(cr.shape));
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "检测到 2 个通孔但重建未通过校验，保持面片输出");
}

}  // namespace
}  // namespace corvane
