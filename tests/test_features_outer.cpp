// Outer cylinders: the arc and wire pieces, and the region-by-region rebuild
// of bosses, discs, rounded ends and D-shaped bosses on reconstructed meshes.

#include "core/features/arc_wire.h"
#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/features/outer_cylinders.h"
#include "core/features/shape_validity.h"
#include "core/features/survey_count.h"
#include "test_features_fixtures.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using namespace testfx;

TopoDS_Edge segment(const Vec3& a, const Vec3& b) {
    return BRepBuilderAPI_MakeEdge(gp_Pnt(a.x(), a.y(), a.z()), gp_Pnt(b.x(), b.y(), b.z())).Edge();
}

// ---------------------------------------------------------------------------
// Arc and wire pieces.

TEST(ArcWire, EdgeKeyIgnoresOrderAndRoundsHalvesToEven) {
    const Vec3 p(1.0, -2.0, 3.0), q(0.5, 7.0, -0.0);
    EXPECT_EQ(_position_edge_key(p, q), _position_edge_key(q, p));
    // Agreeing to well within half a unit of the fifth decimal: one key.
    EXPECT_EQ(_position_edge_key(Vec3(1.000001, 2, 3), q), _position_edge_key(Vec3(0.999999, 2, 3), q));
    // -0 and +0 are one coordinate.
    EXPECT_EQ(_position_edge_key(Vec3(-1e-9, 0, 0), q), _position_edge_key(Vec3(1e-9, 0, 0), q));
    // Either side of a halfway value of the fifth decimal: two keys however
    // close (0.000025 rounds to even 0.00002, 0.0000251 up to 0.00003).
    EXPECT_NE(_position_edge_key(Vec3(0.0000249999, 0, 0), q), _position_edge_key(Vec3(0.0000250001, 0, 0), q));
}

TEST(ArcWire, RotateToOpenStartsAtTheFirstFalseFlagOnlyWhenARunWraps) {
    const struct {
        std::vector<bool> flags;
        std::vector<bool> expected;
        std::size_t first_edge;  // which input edge comes first
    } cases[] = {
        {{true, true, false, false, true, true}, {false, false, true, true, true, true}, 2},
        {{true, true, true}, {true, true, true}, 0},
        {{false, true, true}, {false, true, true}, 0},
        {{true, false, false}, {true, false, false}, 0},
        {{}, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<TopoDS_Edge> edges;
        for (std::size_t i = 0; i < c.flags.size(); ++i) edges.push_back(segment(Vec3(i, 0, 0), Vec3(i + 1.0, 0, 0)));
        const auto [e, f] = _rotate_to_open(edges, c.flags);
        EXPECT_EQ(f, c.expected);
        ASSERT_EQ(e.size(), edges.size());
        if (!e.empty()) EXPECT_TRUE(e.front().IsSame(edges[c.first_edge]));
    }
}

TEST(ArcWire, AnglesAreNotWrappedAcrossTheOppositeOfTheFrame) {
    const Vec3 c0(1, 2, 3), d0(0, 0, 1);
    const auto [u1, u2] = _circle_frame(d0);
    EXPECT_NEAR(u1.dot(d0), 0.0, 1e-12);
    EXPECT_NEAR(u2.norm(), 1.0, 1e-12);
    const Vec3 above = c0 - u1 * 5.0 + u2 * 1e-3 + d0 * 7.0;
    const Vec3 below = c0 - u1 * 5.0 - u2 * 1e-3 - d0 * 2.0;
    EXPECT_NEAR(_angle_on_circle(above, c0, d0), 180.0, 0.1);
    EXPECT_NEAR(_angle_on_circle(below, c0, d0), -180.0, 0.1);
    EXPECT_NEAR(_angle_on_circle(c0 + u2 * 3.0, c0, d0), 90.0, 1e-9);
    // An axis along x takes its frame from y instead.
    EXPECT_NEAR(std::abs(_circle_frame(Vec3(1, 0, 0)).first.y()), 1.0, 1e-12);
}

// A chord spanning theta has its midpoint at r cos(theta/2): with dtol = 2 %
// of the radius it follows the cylinder only below 22.96 degrees, i.e. with
// 16 or more segments per turn. The axial window is strict on both sides.
TEST(ArcWire, EdgeOnCylinderTestsBothEndsAndTheChordMidpoint) {
    const double r0 = 10.0, h = 4.0;
    const CylinderBand band(Vec3(0, 0, 0), Vec3(0, 0, 1), r0, 1e-3, WALL_BAND);
    const double dtol = band.width;
    ASSERT_DOUBLE_EQ(dtol, 0.2);
    auto chord = [&](int segments, double z) {
        const double a = 2 * PI / segments;
        return segment(Vec3(r0, 0, z), Vec3(r0 * std::cos(a), r0 * std::sin(a), z));
    };
    EXPECT_TRUE(_edge_on_cylinder(chord(16, 0.0), band, h));
    EXPECT_FALSE(_edge_on_cylinder(chord(15, 0.0), band, h));
    EXPECT_FALSE(_edge_on_cylinder(chord(12, 0.0), band, h));
    EXPECT_TRUE(_edge_on_cylinder(chord(32, h / 2 + dtol - 1e-6), band, h));
    EXPECT_FALSE(_edge_on_cylinder(chord(32, h / 2 + dtol + 1e-6), band, h));
    EXPECT_FALSE(_edge_on_cylinder(chord(32, -(h / 2 + dtol + 1e-6)), band, h));
}

TEST(ArcWire, ArcKeepsItsEndsAndRunsThroughTheMiddlePointMovedOntoTheCircle) {
    const Vec3 c0(0, 0, 0), d0(0, 0, 1);
    const double r0 = 10.0;
    const Vec3 p1(10, 0, 5), p2(-10, 0, 5);
    // The middle point sits inside the circle on the -y side: the arc must go
    // through -y (the other half would also join p1 and p2).
    const TopoDS_Edge arc = _arc_edge(c0, d0, r0, p1, Vec3(0, -9.5, 5), p2);
    const BRepAdaptor_Curve c(arc);
    ASSERT_EQ(c.GetType(), GeomAbs_Circle);
    EXPECT_NEAR(c.Circle().Radius(), r0, 1e-9);
    const auto [a, b] = _edge_endpoints(arc);
    EXPECT_LT((a - p1).norm(), 1e-9);
    EXPECT_LT((b - p2).norm(), 1e-9);
    const gp_Pnt mid = c.Value(0.5 * (c.FirstParameter() + c.LastParameter()));
    EXPECT_NEAR(mid.Y(), -10.0, 1e-9);
    // Three collinear points fix no circle: the kernel's error goes out.
    EXPECT_ANY_THROW(_arc_edge(c0, d0, r0, Vec3(10, 0, 0), Vec3(10, 0, 1), Vec3(10, 0, 2)));
}

TEST(ArcWire, WireChainOrientsEdgesAndNamesAGap) {
    const Vec3 a(0, 0, 0), b(10, 0, 0), c(10, 10, 0), d(0, 10, 0);
    // [a->b, c->b travelled backwards (a reversed edge), d->c stored the
    // wrong way, a->d with its end 0.01 off]: the chain runs a, b, c, d, a.
    const TopoDS_Wire w = _wire_chain({segment(a, b), TopoDS::Edge(segment(c, b).Reversed()), segment(d, c),
                                       segment(Vec3(0, 0.01, 0), d)});
    const std::vector<TopoDS_Edge> edges = _ordered_wire_edges(w);
    ASSERT_EQ(edges.size(), 4u);
    const Vec3 expected[] = {a, b, c, d};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_LT((_edge_travel_ends(edges[i]).first - expected[i]).norm(), 0.02) << i;

    try {
        _wire_chain({segment(a, b), segment(b, c), segment(Vec3(50, 50, 0), Vec3(60, 50, 0))});
        FAIL() << "a loose edge must not chain";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "wire 链接失败：剩余边无法衔接");
    }
}

// ---------------------------------------------------------------------------
// Outer cylinders on reconstructed meshes. Regions are given by hand here: a
// cylinder about the z axis through (cx, cy), between heights z0 and z1.

CylinderRegion region_z(double cx, double cy, double r, double z0, double z1) {
    return CylinderRegion{{}, Vec3(0, 0, 1), Vec3(cx, cy, (z0 + z1) / 2), r, 360.0, z1 - z0};
}

std::vector<int> two_flats_32() {
    std::vector<int> keep = index_range(0, 12);
    const std::vector<int> rest = index_range(16, 28);
    keep.insert(keep.end(), rest.begin(), rest.end());
    return keep;
}

// Bar [-30, 0] x [-8, 8] with its +x end rounded to a half circle of 16
// segments about (0, 0).
Points3 rounded_bar_end() {
    Points3 pts{{-30, -8, 0}};
    for (int i = 0; i <= 16; ++i) {
        const double a = -PI / 2 + PI * i / 16;
        pts.emplace_back(8 * std::cos(a), 8 * std::sin(a), 0);
    }
    pts.emplace_back(-30, 8, 0);
    return pts;
}

struct OuterCase {
    const char* name;
    Mesh mesh;
    CylinderRegion region;
    int rebuilt;       // regions accepted
    int walls;         // wall strips named in the note
    double exact_vol;  // volume with the true cylinder
};

TEST(OuterCylinders, RebuildsFullAndPartialCylindersAndLeavesTheRestFaceted) {
    const double d_area = 0.75 * PI * 64 + 32;  // 270 degrees of r 8 and the chord's triangle
    const OuterCase cases[] = {
        // A boss on a block: the top cap and the footprint in the block's top
        // face are the full mouths.
        {"boss", boss_on_block_mesh(40, 5, ngon(20, 20, 8, 32), 6), region_z(20, 20, 8, 5, 11), 1, 32,
         8000 + PI * 64 * 6},
        // A disc: both caps are full mouths.
        {"disc", prism_mesh(ngon(0, 0, 10, 32), 0, 4), region_z(0, 0, 10, 0, 4), 1, 32, PI * 100 * 4},
        // A D-shaped boss: one arc run on its top and one on the block face,
        // joined by the two vertical edges of the flat side.
        {"d-boss", boss_on_block_mesh(40, 5, cut_ngon(20, 20, 8, 32, index_range(0, 24)), 6),
         region_z(20, 20, 8, 5, 11), 1, 24, 8000 + d_area * 6},
        // A bar with a rounded end: arc runs on its top and bottom faces.
        {"rounded end", prism_mesh(rounded_bar_end(), 0, 3), region_z(0, 0, 8, 0, 3), 1, 16,
         (30 * 16 + PI * 32) * 3},
        // 12 segments a turn: strips and chords are too far inside the circle.
        {"coarse wall", prism_mesh(ngon(0, 0, 10, 12), 0, 4), region_z(0, 0, 10, 0, 4), 0, 0, 0},
        // A shaft with two flats: two runs on each end face pair with each
        // other (same height) and the region is skipped.
        {"two flats", prism_mesh(cut_ngon(0, 0, 10, 32, two_flats_32()), 0, 20), region_z(0, 0, 10, 0, 20), 0, 0, 0},
    };
    for (const OuterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertResult cr = mesh_to_solid(c.mesh);
        const TopoDS_Shape before = cr.shape;
        const std::vector<TopoDS_Face> old_faces = iter_faces(before);
        const ReplacerResult r = replace_outer_cylinders(before, {c.region}, cr.sew_tolerance);
        EXPECT_EQ(r.count, c.rebuilt);
        EXPECT_EQ(iter_faces(before).size(), old_faces.size());  // the input is left alone
        if (c.rebuilt == 0) {
            EXPECT_TRUE(r.shape.IsSame(before));
            EXPECT_TRUE(r.notes.empty());
            continue;
        }
        EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
        EXPECT_EQ(count_cylindrical_faces(r.shape), 1);
        EXPECT_NEAR(_shape_volume(r.shape), c.exact_vol, 1e-6 * c.exact_vol);
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_EQ(r.notes[0], "移除 " + std::to_string(c.walls) + " 个旧柱壁面，重建为真圆柱面");
        // Faces other than the walls and the two mouths are the very same objects.
        int kept = 0;
        for (const TopoDS_Face& f : iter_faces(r.shape))
            for (const TopoDS_Face& o : old_faces) kept += f.IsSame(o) ? 1 : 0;
        EXPECT_EQ(kept, static_cast<int>(old_faces.size()) - c.walls - 2);
    }
}

// The flat side of a D-shaped boss has its corners on the cylinder but its
// centroid well inside: it stays as it was, and its two vertical edges bound
// the new cylindrical face. (The sewn mouth wires mix forward and reversed
// edges: arcs that took the stored vertex order for the run's ends came out
// one segment short and found no joining edge.)
TEST(OuterCylinders, DShapedBossKeepsItsFlatSideAndSharesItsEdges) {
    const ConvertResult cr = mesh_to_solid(boss_on_block_mesh(40, 5, cut_ngon(20, 20, 8, 32, index_range(0, 24)), 6));
    const RegionRebuild r = _apply_one_region(cr.shape, region_z(20, 20, 8, 5, 11), cr.sew_tolerance);
    ASSERT_FALSE(r.built.shape.IsNull());
    EXPECT_TRUE(BRepCheck_Analyzer(r.built.shape).IsValid());
    TopoDS_Face lateral;
    for (const TopoDS_Face& f : iter_faces(r.built.shape))
        if (BRepAdaptor_Surface(f).GetType() == GeomAbs_Cylinder) lateral = f;
    ASSERT_FALSE(lateral.IsNull());
    // The flat side: the only vertical face whose area is 11.31 x 6.
    const double side = 8 * std::sqrt(2.0) * 6;
    int found = 0, shared = 0;
    for (const TopoDS_Face& f : iter_faces(r.built.shape)) {
        const std::optional<FaceInfo> info = _face_info(f);
        if (!info || std::abs(info->n_eff.z()) > 1e-9 || std::abs(face_area(f) - side) > 1e-6) continue;
        ++found;
        bool same_object = false;
        for (const TopoDS_Face& o : iter_faces(cr.shape)) same_object |= o.IsSame(f);
        EXPECT_TRUE(same_object);
        for (TopExp_Explorer a(f, TopAbs_EDGE); a.More(); a.Next())
            for (TopExp_Explorer b(lateral, TopAbs_EDGE); b.More(); b.Next()) shared += a.Current().IsSame(b.Current());
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(shared, 2);
}

TEST(OuterCylinders, ReportsProgressPerRegionAndSkipsRegionsThatMatchNothing) {
    const ConvertResult cr = mesh_to_solid(prism_mesh(ngon(0, 0, 10, 32), 0, 4));
    std::vector<std::pair<int, std::string>> seen;
    const ProgressCb progress = [&](int p, const std::string& m) { seen.emplace_back(p, m); };
    // Two regions far from the solid, then the disc itself.
    const std::vector<CylinderRegion> regions{region_z(100, 100, 5, 0, 4), region_z(-50, 0, 3, 0, 4),
                                              region_z(0, 0, 10, 0, 4)};
    const ReplacerResult r = replace_outer_cylinders(cr.shape, regions, cr.sew_tolerance, progress);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(0, std::string("外圆柱特征识别…")));
    EXPECT_EQ(seen[1].first, 20);
    EXPECT_EQ(seen[2].first, 50);

    const ReplacerResult none = replace_outer_cylinders(cr.shape, {}, cr.sew_tolerance, progress);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.shape.IsSame(cr.shape));
    EXPECT_TRUE(none.notes.empty());
}

}  // namespace
}  // namespace corvane
