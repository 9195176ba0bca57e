// Circle-loop detection on planar faces and through-hole pairing.

#include "core/features/circle_loops.h"
#include "test_features_fixtures.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testfx::face_with_holes;
using testfx::ngon;

// Counter-clockwise seen from +z and centred on the origin, so the outline's normal points up.
const Points3 kSquare100{{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};

std::vector<CircleLoop> inner_loops(const std::vector<CircleLoop>& loops) {
    std::vector<CircleLoop> out;
    for (const CircleLoop& l : loops)
        if (l.is_inner) out.push_back(l);
    return out;
}

// A 100 x 100 face with one polygonal hole: is the hole a circle loop?
TEST(FeatCircleLoops, CircleTestOnHoleShapes) {
    // All 13 points lie exactly on radius 10, so their distance from the centre gives no reason to
    // reject them; the half turn without a vertex along the chord does.
    Points3 half_disc;  // half circle closed by its chord
    for (int i = 0; i <= 12; ++i)
        half_disc.emplace_back(10 * std::cos(testfx::PI * i / 12), 10 * std::sin(testfx::PI * i / 12), 0);
    Points3 bumped = ngon(0, 0, 5, 24);
    // The hole is centred on the origin, so scaling the vertex moves it straight outwards, from 5
    // to 5.2.
    bumped[7] *= 5.2 / 5.0;
    struct Case {
        const char* name;
        Points3 hole;
        bool is_loop;
    };
    // The vertices of a square also lie on one circle, but are 90 degrees apart. The pentagon,
    // with steps of 72 degrees, is the coarsest polygon here that still counts.
    const Case cases[] = {
        {"pentagon", ngon(0, 0, 5, 5), true},
        {"hexagon", ngon(3, -4, 5, 6), true},
        {"24-gon", ngon(10, 10, 5, 24), true},
        {"square", ngon(0, 0, 5, 4), false},
        {"D-shape", half_disc, false},
        {"one vertex 0.2 out", bumped, false},
    };
    for (const Case& c : cases) {
        const TopoDS_Face face = face_with_holes(kSquare100, {c.hole});
        const std::vector<CircleLoop> inner = inner_loops(detect_circle_loops({face}, 100.0));
        EXPECT_EQ(inner.size(), c.is_loop ? 1u : 0u) << c.name;
    }
}

TEST(FeatCircleLoops, LoopRecordsFittedCircleAndEffectiveNormal) {
    const TopoDS_Face face = face_with_holes(kSquare100, {ngon(10, -20, 3.175, 24)});
    for (const bool reversed : {false, true}) {
        // Reversing changes the orientation flag and leaves the geometry alone, so centre and
        // radius must stay the same while the axis turns from +z to -z.
        const TopoDS_Face f = reversed ? TopoDS::Face(face.Reversed()) : face;
        const std::vector<CircleLoop> loops = detect_circle_loops({f}, 141.4);
        const std::vector<CircleLoop> inner = inner_loops(loops);
        ASSERT_EQ(inner.size(), 1u);
        // The circle passes through the vertices: the radius is the one given to ngon, not a
        // smaller one measured to the middles of the sides.
        EXPECT_NEAR(inner[0].radius, 3.175, 1e-12);
        EXPECT_LT((inner[0].center - Vec3(10, -20, 0)).norm(), 1e-9);
        EXPECT_LT((inner[0].axis - Vec3(0, 0, reversed ? -1 : 1)).norm(), 1e-12);
        EXPECT_EQ(inner[0].face_index, 0);
    }
}

TEST(FeatCircleLoops, SingleWireFaceIsAnOuterLoopNeverAHole) {
    // The face has no holes, so its one wire is the outline. It is reported as a circle loop, but
    // is_inner stays false and it cannot serve as a hole.
    const TopoDS_Face disc = face_with_holes(ngon(0, 0, 5, 32), {});
    const std::vector<CircleLoop> loops = detect_circle_loops({disc}, 10.0);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_FALSE(loops[0].is_inner);
    EXPECT_NEAR(loops[0].radius, 5.0, 1e-12);
}

TEST(FeatCircleLoops, IslandsOfAMergedFaceAreNotHoles) {
    // One face holding two disjoint circular regions (as coplanar merging can
    // leave them): the smaller one's centroid lies outside the larger.
    BRepBuilderAPI_MakeFace mf(testfx::polygon_wire(ngon(0, 0, 10, 32)), true);
    // The second circle spans x from 36 to 44 and the first from -10 to 10, so being the smaller
    // wire of a face is not enough to make a hole.
    mf.Add(testfx::polygon_wire(ngon(40, 0, 4, 32)));
    const TopoDS_Face face = mf.Face();
    const auto info = _face_info(face);
    ASSERT_TRUE(info);
    const std::vector<ClassifiedWire> wires = _classify_wires(face, _face_frame(info->plane, info->n_eff));
    ASSERT_EQ(wires.size(), 2u);
    EXPECT_FALSE(wires[0].is_inner);
    EXPECT_FALSE(wires[1].is_inner);
    // One point per vertex: the first point is not repeated at the end to close the polygon.
    EXPECT_EQ(wires[0].points.size(), 32u);
    const std::vector<CircleLoop> loops = detect_circle_loops({face}, 60.0);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_NEAR(loops[0].radius, 10.0, 1e-9);  // largest first
    EXPECT_TRUE(inner_loops(loops).empty());
}

TEST(FeatCircleLoops, ClassificationIgnoresWireStorageOrientation) {
    // The hole wire stored counter-clockwise like the outer one: still a hole.
    BRepBuilderAPI_MakeFace mf(testfx::polygon_wire(kSquare100), true);
    // The wire is added without being reversed, so its direction gives no hint; it has to be
    // recognised as a hole because it lies inside the square.
    mf.Add(testfx::polygon_wire(ngon(0, 0, 5, 12)));
    const std::vector<CircleLoop> inner = inner_loops(detect_circle_loops({mf.Face()}, 100.0));
    EXPECT_EQ(inner.size(), 1u);
}

TEST(FeatCircleLoops, PolygonHelpers) {
    const Points2 sq{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_DOUBLE_EQ(_signed_area_2d(sq), 4.0);
    const Points2 cw(sq.rbegin(), sq.rend());
    EXPECT_DOUBLE_EQ(_signed_area_2d(cw), -4.0);
    EXPECT_LT((_polygon_centroid(sq) - Vec2(1, 1)).norm(), 1e-12);
    EXPECT_LT((_polygon_centroid({{0, 0}, {1, 1}, {2, 2}}) - Vec2(1, 1)).norm(), 1e-12);  // zero area: mean
    EXPECT_TRUE(_point_in_polygon({1, 1}, sq));
    EXPECT_FALSE(_point_in_polygon({3, 1}, sq));
    Points2 hexa;
    for (const Vec3& p : ngon(0, 0, 1, 6)) hexa.emplace_back(p.x(), p.y());
    // Despite the name, the result is not the full turn covered by the points but the step between
    // neighbours seen from the centre, 60 degrees for a hexagon. A smaller value means points
    // spread more evenly.
    EXPECT_NEAR(_angular_coverage(hexa, Vec2::Zero()), 2 * testfx::PI / 6, 1e-12);
}

// ---------------------------------------------------------------------------
// Pairing, on loops made by hand (pairing reads only the records).

CircleLoop loop_at(int face, Vec3 c, double r, Vec3 axis, bool inner = true) {
    CircleLoop l;
    l.face_index = face;
    l.center = c;
    l.radius = r;
    l.axis = axis;
    l.is_inner = inner;
    return l;
}

// Loop axes are the outward normals of their faces. The two ends of a through hole therefore point
// away from each other: up at the top, down at the bottom.
const Vec3 kUp(0, 0, 1), kDown(0, 0, -1);

TEST(FeatPairing, RadiusToleranceScalesWithDiagonal) {
    // ptol = max(0.003 * diag, 0.1).
    struct Case {
        double r_b;
        double diag;
        bool paired;
    };
    // The radii differ by 0.25 in the first two cases, within 0.3 but beyond 0.15. At diagonal 10
    // the scaled value is just 0.03, so the floor of 0.1 decides: 0.09 passes and 0.11 does not.
    const Case cases[] = {
        {5.25, 100.0, true},    // ptol 0.3
        {5.25, 50.0, false},    // ptol 0.15
        {5.09, 10.0, true},     // floor 0.1
        {5.11, 10.0, false},
    };
    for (const Case& c : cases) {
        const std::vector<CircleLoop> loops{loop_at(0, {0, 0, 10}, 5.0, kUp), loop_at(1, {0, 0, 0}, c.r_b, kDown)};
        EXPECT_EQ(pair_through_holes(loops, {}, c.diag).size(), c.paired ? 1u : 0u) << c.r_b << " " << c.diag;
    }
}

TEST(FeatPairing, RejectionRules) {
    struct Case {
        const char* name;
        CircleLoop b;
    };
    // Each candidate departs from a good partner for the fixed loop at z = 10. The angle 0.0524 is
    // 3 degrees in radians. The sideways shift of 0.5 is refused, while the 0.1 of the next test
    // is accepted at the same diagonal.
    const Case cases[] = {
        {"same face", loop_at(0, {0, 0, 0}, 5.0, kDown)},
        {"facing the same way", loop_at(1, {0, 0, 0}, 5.0, kUp)},
        {"tilted 3 degrees", loop_at(1, {0, 0, 0}, 5.0, Vec3(std::sin(0.0524), 0, -std::cos(0.0524)))},
        {"same plane", loop_at(1, {0.05, 0, 10}, 5.0, kDown)},
        {"offset sideways", loop_at(1, {0.5, 0, 0}, 5.0, kDown)},
        {"outer rim", loop_at(1, {0, 0, 0}, 5.0, kDown, false)},
    };
    for (const Case& c : cases) {
        const std::vector<CircleLoop> loops{loop_at(0, {0, 0, 10}, 5.0, kUp), c.b};
        EXPECT_TRUE(pair_through_holes(loops, {}, 100.0).empty()) << c.name;
    }
}

TEST(FeatPairing, PairUsesLoopAAndPointsIntoTheMaterial) {
    // The loops differ slightly in centre and radius, so the checks show that the pair takes its
    // values from loop A and does not average them. Faces 3 and 7 are the recorded indices, not
    // positions in the list.
    const std::vector<CircleLoop> loops{loop_at(3, {1, 2, 10}, 5.0, kUp), loop_at(7, {1.1, 2, 0}, 5.2, kDown)};
    const std::vector<HolePair> pairs = pair_through_holes(loops, {}, 100.0);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].face_a, 3);
    EXPECT_EQ(pairs[0].face_b, 7);
    EXPECT_DOUBLE_EQ(pairs[0].height, 10.0);
    // The direction is the reverse of loop A's outward normal, so from the base point it runs
    // through the hole towards loop B.
    EXPECT_EQ(pairs[0].axis_dir, kDown);
    EXPECT_EQ(pairs[0].base_point, Vec3(1, 2, 10));
    EXPECT_DOUBLE_EQ(pairs[0].loop_a.radius, 5.0);
}

TEST(FeatPairing, FirstQualifyingPartnerWins) {
    // A, B, C: B and C both match A; A takes B; C stays single until D.
    const std::vector<CircleLoop> loops{
        loop_at(0, {0, 0, 10}, 5.0, kUp),    // A
        loop_at(1, {0, 0, 0}, 5.2, kDown),   // B (worse radius match than C)
        loop_at(2, {0, 0, 0}, 5.0, kDown),   // C
        loop_at(3, {0, 0, -10}, 5.0, kUp),   // D: below C, facing C's way
        loop_at(4, {0, 0, -20}, 5.0, kDown),  // E: pairs with C
    };
    // Loops are taken in list order. A accepts B at once, with a radius difference of 0.2 within
    // 0.3, although C would fit exactly. C then finds A and B used and takes D, 10 below it, which
    // leaves E without a partner.
    const std::vector<HolePair> pairs = pair_through_holes(loops, {}, 100.0);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].face_a, 0);
    EXPECT_EQ(pairs[0].face_b, 1);
    EXPECT_EQ(pairs[1].face_a, 2);
    EXPECT_EQ(pairs[1].face_b, 3);  // C's first qualifying partner is D, not E
}

}  // namespace
}  // namespace corvane
