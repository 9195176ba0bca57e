// Plain geometry, B-rep walkers, cylinder parts, volume and validity checks of feature recognition.

#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/features/circle_loops.h"
#include "core/features/cylinder_parts.h"
#include "core/features/shape_validity.h"
#include "test_features_fixtures.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <GC_MakeCircle.hxx>
#include <Geom_Line.hxx>
#include <gp_Trsf.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using testfx::ngon;
using testfx::PI;

// Drops z without loss here, because the points passed in come from ngon, which puts them all at
// one height.
Points2 to2d(const Points3& pts) {
    Points2 out;
    for (const Vec3& p : pts) out.emplace_back(p.x(), p.y());
    return out;
}

// The phase of 0.3 keeps the vertices off the coordinate axes, and n = 3 is the fewest points that
// fix a circle.
TEST(FeatToolkit, FitCircleRecoversRegularPolygonsExactly) {
    struct Case {
        double cx, cy, r;
        int n;
    };
    // Centres far from the origin as well: the frame origin of a face is
    // wherever its plane is located, not at the hole.
    const Case cases[] = {{0, 0, 1, 3}, {0, 0, 5, 5}, {12.5, -3, 2.54, 6}, {250, 310, 3.175, 24}, {-1e3, 2e3, 0.1, 64}};
    for (const Case& c : cases) {
        const CircleFit fit = _fit_circle(to2d(ngon(c.cx, c.cy, c.r, c.n, 0.0, 0.3)));
        // The tolerance grows with the centre's distance from the origin, where subtraction loses
        // digits: 1e-9 for a centre at the origin, 3e-6 for (-1000, 2000).
        EXPECT_NEAR(fit.radius, c.r, 1e-9 * std::max(1.0, std::abs(c.cx) + std::abs(c.cy))) << c.n;
        EXPECT_NEAR(fit.center.x(), c.cx, 1e-8);
        EXPECT_NEAR(fit.center.y(), c.cy, 1e-8);
        EXPECT_LT(fit.deviation, 1e-8);
    }
}

// No points and three coincident points both leave the circle undetermined. An infinite deviation
// exceeds any finite limit, so the zero radius cannot pass as a good fit.
TEST(FeatToolkit, FitCircleDegenerateInputGivesZeroRadiusAndInfiniteDeviation) {
    for (const Points2& pts : {Points2{}, Points2{{0, 0}, {0, 0}, {0, 0}}}) {
        const CircleFit fit = _fit_circle(pts);
        EXPECT_EQ(fit.radius, 0.0);
        EXPECT_TRUE(std::isinf(fit.deviation));
    }
}

TEST(FeatToolkit, FitCircleDeviationIsLargestResidualNotMean) {
    // 24 vertices on r = 5, one pushed 0.2 outwards.
    Points3 pts = ngon(0, 0, 5, 24);
    // The polygon is centred on the origin at z = 0, so scaling the vertex moves it purely
    // radially, from 5 to 5.2.
    pts[7] *= 5.2 / 5.0;
    const CircleFit fit = _fit_circle(to2d(pts));
    // A least-squares circle grows by about 0.2 / 24 = 0.008 and shifts about 0.017 towards the
    // outlier, leaving 0.2 - 0.008 - 0.017 = 0.175 there. The mean residual would be far below the
    // window checked next.
    EXPECT_NEAR(fit.radius, 5.01, 0.005);
    EXPECT_NEAR(fit.deviation, 0.17, 0.02);
    EXPECT_GT(fit.deviation, MAX_DEV_RATIO * fit.radius);
}

TEST(FeatToolkit, RadialAxialSplit) {
    const Points3 pts{{3, 4, 7}, {0, 0, -2}, {1, 0, 0}};
    // The axis runs through (0, 0, 1) along +z, so (3, 4, 7) lies 5 from it and 7 - 1 = 6 along
    // it. Axial values are signed: z = -2 gives -3.
    const RadialAxial ra = _radial_axis(pts, Vec3(0, 0, 1), Vec3(0, 0, 1));
    ASSERT_EQ(ra.radial.size(), 3u);
    EXPECT_DOUBLE_EQ(ra.radial[0], 5.0);
    EXPECT_DOUBLE_EQ(ra.axial[0], 6.0);
    EXPECT_DOUBLE_EQ(ra.radial[1], 0.0);
    EXPECT_DOUBLE_EQ(ra.axial[1], -3.0);
    EXPECT_DOUBLE_EQ(ra.radial[2], 1.0);
    EXPECT_DOUBLE_EQ(ra.axial[2], -1.0);
}

TEST(FeatToolkit, WirePointsListEachCornerOnce) {
    const Points3 square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const Points3 got = _wire_points(testfx::polygon_wire(square));
    ASSERT_EQ(got.size(), 4u);
    // Comparing index by index fixes the starting corner and the direction of travel as well as
    // the count.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT((got[i] - square[i]).norm(), 1e-12);

    TopoDS_Wire empty;
    // MakeWire gives a wire that is not null but holds no edges.
    BRep_Builder().MakeWire(empty);
    EXPECT_TRUE(_wire_points(empty).empty());
}

TEST(FeatToolkit, EdgeEndpointsOfClosedAndVertexlessEdges) {
    const TopoDS_Edge seg = BRepBuilderAPI_MakeEdge(gp_Pnt(1, 2, 3), gp_Pnt(4, 5, 6)).Edge();
    auto [a, b] = _edge_endpoints(seg);
    EXPECT_EQ(a, Vec3(1, 2, 3));
    EXPECT_EQ(b, Vec3(4, 5, 6));

    // A full circle starts and ends at the same vertex, so both ends must coincide, at distance 2
    // from the origin.
    const TopoDS_Edge circle = BRepBuilderAPI_MakeEdge(GC_MakeCircle(gp_Ax2(), 2.0).Value()).Edge();
    auto [c1, c2] = _edge_endpoints(circle);
    EXPECT_LT((c1 - c2).norm(), 1e-12);
    EXPECT_NEAR(c1.norm(), 2.0, 1e-12);

    TopoDS_Edge bare;
    // This edge has a curve but no vertices. The line through (1, 1, 1) along x misses the origin,
    // so the zeros expected below cannot be points of the curve.
    BRep_Builder().MakeEdge(bare, new Geom_Line(gp_Pnt(1, 1, 1), gp_Dir(1, 0, 0)), 1e-7);
    auto [z1, z2] = _edge_endpoints(bare);
    EXPECT_EQ(z1, Vec3::Zero());
    EXPECT_EQ(z2, Vec3::Zero());
}

TEST(FeatToolkit, FaceInfoEffectiveNormalFollowsOrientation) {
    const TopoDS_Face f = testfx::face_with_holes({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {});
    const auto fwd = _face_info(f);
    ASSERT_TRUE(fwd);
    const Vec3 n = to_vec3(fwd->plane.Axis().Direction());
    EXPECT_LT((fwd->n_eff - n).norm(), 1e-12);

    // Reversing changes only the face's orientation flag, not its surface, so n_eff must flip
    // while the plane's axis stays.
    const auto rev = _face_info(TopoDS::Face(f.Reversed()));
    ASSERT_TRUE(rev);
    EXPECT_LT((to_vec3(rev->plane.Axis().Direction()) - n).norm(), 1e-12);  // plane unchanged
    EXPECT_LT((rev->n_eff + n).norm(), 1e-12);

    const TopoDS_Shape cyl = BRepPrimAPI_MakeCylinder(1.0, 2.0).Shape();
    for (const TopoDS_Face& face : iter_faces(cyl))
        if (BRepAdaptor_Surface(face).GetType() == GeomAbs_Cylinder) EXPECT_FALSE(_face_info(face));

    // The plane is the face's own, placed where the face's location puts it.
    gp_Trsf move;
    move.SetRotation(gp_Ax1(gp_Pnt(3, -2, 1), gp_Dir(1, 2, 3)), 0.7);
    // This has to follow SetRotation, which writes the whole transform and would discard a
    // translation set earlier.
    move.SetTranslationPart(gp_Vec(100, 20, -5));
    const TopoDS_Shape placed = testfx::prism_plate(4, 3, 1, {{2, 1.5, 0.5, 12}}).Moved(TopLoc_Location(move));
    for (const TopoDS_Face& face : iter_faces(placed)) {
        const gp_Pln want = BRepAdaptor_Surface(face).Plane();
        const auto info = _face_info(face);
        ASSERT_TRUE(info);
        // Origin, normal and x direction are all compared, since the same geometric plane with
        // another origin or x axis would give different 2D coordinates.
        EXPECT_LT(info->plane.Location().Distance(want.Location()), 1e-12);
        EXPECT_TRUE(info->plane.Axis().Direction().IsEqual(want.Axis().Direction(), 1e-12));
        EXPECT_TRUE(info->plane.XAxis().Direction().IsEqual(want.XAxis().Direction(), 1e-12));
    }
}

TEST(FeatToolkit, CylinderPartsGiveLateralAndTwoEndCircles) {
    const Vec3 base(1, -2, 3);
    // A direction oblique to every coordinate axis exposes mixed-up components; it is normalized
    // so that 7.0 * dir spans exactly the height.
    const Vec3 dir = Vec3(1, 1, 2).normalized();
    const CylinderParts parts = _cylinder_parts(base, dir, 2.5, 7.0);
    EXPECT_EQ(BRepAdaptor_Surface(parts.lateral).GetType(), GeomAbs_Cylinder);
    ASSERT_EQ(parts.circles.size(), 2u);
    // Counting per end leaves the order of the circles open, yet fails if both sit at the same
    // end.
    int at_base = 0, at_far = 0;
    for (const TopoDS_Edge& e : parts.circles) {
        const gp_Circ c = BRepAdaptor_Curve(e).Circle();
        EXPECT_NEAR(c.Radius(), 2.5, 1e-12);
        const Vec3 loc = to_vec3(c.Location());
        if ((loc - base).norm() < 1e-9) ++at_base;
        if ((loc - (base + 7.0 * dir)).norm() < 1e-9) ++at_far;
    }
    EXPECT_EQ(at_base, 1);
    EXPECT_EQ(at_far, 1);
}

TEST(FeatToolkit, ShapeVolumeKeepsSignOfInsideOutSolid) {
    TopoDS_Shape box = BRepPrimAPI_MakeBox(2, 3, 4).Shape();
    EXPECT_NEAR(_shape_volume(box), 24.0, 1e-9);
    // Reverse flips the orientation in place, which turns the face normals inwards and the volume
    // integral negative.
    box.Reverse();
    EXPECT_NEAR(_shape_volume(box), -24.0, 1e-9);
}

TEST(FeatToolkit, RescueAllowanceIsRelativeWithFloorOfOneUnit) {
    // A valid box handed to the rescue comes back when its volume lies within
    // max(0.8 % of the reference, 1.0) of the reference volume.
    struct Case {
        double dz;       // box 10 x 10 x dz (or 1 x 1 x dz for the small ones)
        bool small;
        double base_vol;
        bool accepted;
    };
    // The small box has volume 10, so references 10.9 and 11.1 differ by 0.9 and 1.1, either side
    // of the floor. The large one has 1000: 7.9 is within 0.8 % of 1007.9 (8.06), 8.5 is beyond
    // 0.8 % of 1008.5 (8.07).
    const Case cases[] = {
        {10, true, 10.9, true},    // allowance 1.0 (floor), not 0.08
        {10, true, 11.1, false},
        {10, false, 1007.9, true},  // allowance 8.0
        {10, false, 1008.5, false},
    };
    for (const Case& c : cases) {
        const double side = c.small ? 1.0 : 10.0;
        const TopoDS_Shape box = BRepPrimAPI_MakeBox(side, side, c.dz).Shape();
        const TopoDS_Shape got = _rescue_valid(box, 1e-3, c.base_vol);
        // A null shape is how the rescue reports refusal.
        EXPECT_EQ(!got.IsNull(), c.accepted) << c.base_vol;
    }
}

}  // namespace
}  // namespace corvane
