// The exact solid built from segmentations known by construction.

#include "core/pipeline/exact_stage.h"
#include "core/surfaces/exact_solid.h"
#include "core/surfaces/region_topology.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh_fixtures.h"
#include "surfaces_fixtures.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane {
namespace {

using fixtures::ProfileStep;

// Every curved face of `shape` lies exactly on a curved region's surface of
// `seg`, with the same parameters; returns the number of curved faces.
int expect_exact_parameters(const TopoDS_Shape& shape, const Segmentation& seg, const std::string& name) {
    int curved = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const BRepAdaptor_Surface s(TopoDS::Face(ex.Current()));
        const GeomAbs_SurfaceType type = s.GetType();
        if (type == GeomAbs_Plane) continue;
        ++curved;
        bool found = false;
        for (const SurfaceRegion& r : seg.regions) {
            const FittedSurface& f = r.surface;
            const auto vec = [](const gp_XYZ& p) { return Vec3(p.X(), p.Y(), p.Z()); };
            const auto on_axis = [&](const gp_Ax1& ax) {
                const Vec3 d = vec(ax.Direction().XYZ());
                const Vec3 q = vec(ax.Location().XYZ()) - f.origin;
                return std::abs(std::abs(d.dot(f.axis)) - 1.0) < 1e-12 && (q - q.dot(d) * d).norm() < 1e-9;
            };
            if (type == GeomAbs_Cylinder && f.kind == SurfaceKind::Cylinder)
                found |= std::abs(s.Cylinder().Radius() - f.radius) < 1e-12 && on_axis(s.Cylinder().Axis());
            if (type == GeomAbs_Cone && f.kind == SurfaceKind::Cone)
                found |= std::abs(s.Cone().SemiAngle() - f.half_angle) < 1e-12 &&
                         (vec(s.Cone().Apex().XYZ()) - f.origin).norm() < 1e-9 && on_axis(s.Cone().Axis());
            if (type == GeomAbs_Sphere && f.kind == SurfaceKind::Sphere)
                found |= std::abs(s.Sphere().Radius() - f.radius) < 1e-12 &&
                         (vec(s.Sphere().Location().XYZ()) - f.origin).norm() < 1e-12;
            if (type == GeomAbs_Torus && f.kind == SurfaceKind::Torus)
                found |= std::abs(s.Torus().MajorRadius() - std::abs(f.radius)) < 1e-12 &&
                         std::abs(s.Torus().MinorRadius() - f.minor_radius) < 1e-12 && on_axis(s.Torus().Axis());
        }
        EXPECT_TRUE(found) << name << ": a face of type " << type << " on no region's surface";
    }
    return curved;
}

struct RevolvedCase {
    std::string name;
    std::vector<ProfileStep> profile;
    std::vector<int> same;
    long long cylinders, cones, spheres, tori, planes;
};

std::vector<RevolvedCase> revolved_cases() {
    return {
        // A round boss: disk, wall, disk.
        {"cylinder", {{10, 0}, {10, 8}, {0, 8}}, {}, 1, 0, 0, 0, 2},
        // A boss standing on a wider base.
        {"boss", {{20, 0}, {20, 5}, {8, 5}, {8, 12}, {0, 12}}, {}, 2, 0, 0, 0, 3},
        // A countersunk top: cylinder, cone, plane.
        {"chamfer", {{10, 0}, {10, 8}, {8, 10}, {0, 10}}, {}, 1, 1, 0, 0, 2},
        // A fillet between the boss and its base: a torus tangent to both.
        {"fillet", {{20, 0}, {20, 5}, {11, 5}, {8, 8, true, 11, 8}, {8, 14}, {0, 14}}, {}, 2, 0, 0, 1, 3},
        // A spherical cap on a cylinder, meeting it at an angle.
        {"dome", {{10, 0}, {10, 8}, {0, 3 + std::sqrt(125.0), true, 0, 3}}, {}, 1, 0, 1, 0, 1},
        // A domed head with a flat top: the far sheet of a spindle torus
        // (meridian circle about (-6, -6), beyond the axis), 25 to 49
        // degrees off its apex.
        {"domed head", {{10, 0}, {10, 8}, {3, -6 + std::sqrt(371.0), true, -6, -6}, {0, -6 + std::sqrt(371.0)}}, {},
         1, 0, 0, 1, 2},
        // A ball on a stem: the sphere goes round from its one rim over the
        // far pole, more than a hemisphere, so it cannot lie about an equator.
        {"ball on a stem", {{3, 0}, {3, 10}, {0, 18 + std::sqrt(55.0), true, 0, 10 + std::sqrt(55.0), 12}}, {},
         1, 0, 1, 0, 1},
        // A drill's point: a cone holding its apex, under a cylinder.
        {"drill point", {{5, 3}, {5, 10}, {0, 10}}, {}, 1, 1, 0, 0, 1},
    };
}

class RevolvedParts : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RevolvedParts, BuildValidExactFaces) {
    const RevolvedCase c = revolved_cases()[std::get<0>(GetParam())];
    const int steps = std::get<1>(GetParam());
    Segmentation seg;
    const Mesh m = fixtures::revolved(Vec3::Zero(), c.profile, steps, seg, c.same);
    ASSERT_GT(mesh_volume(m), 0.0);
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    EXPECT_TRUE(s.valid) << c.name << " " << s.failure;
    EXPECT_EQ(s.demoted_regions, 0) << c.name;
    EXPECT_EQ(s.cylinders, c.cylinders) << c.name;
    EXPECT_EQ(s.cones, c.cones) << c.name;
    EXPECT_EQ(s.spheres, c.spheres) << c.name;
    EXPECT_EQ(s.tori, c.tori) << c.name;
    EXPECT_EQ(s.planes, c.planes) << c.name;
    EXPECT_EQ(s.solid_count, 1);
    EXPECT_EQ(expect_exact_parameters(s.shape, seg, c.name), c.cylinders + c.cones + c.spheres + c.tori);
    const double exact = fixtures::revolved_volume(Vec3::Zero(), c.profile);
    EXPECT_NEAR(s.volume, exact, 1e-4 * exact) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tessellations, RevolvedParts,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Values(30, 15)));

struct PlateCase {
    std::string name;
    double slope;
    fixtures::Opening hole;
    long long cylinders, planes;
};

class PlateParts : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PlateParts, BuildValidExactFaces) {
    const std::vector<PlateCase> cases = {
        {"hole", 0.0, {20, 15, 5, 0}, 1, 6},
        {"oblique hole", 0.3, {20, 15, 5, 0}, 1, 6},
        {"slot", 0.0, {20, 15, 4, 8}, 2, 8},
        {"oblique slot", 0.2, {20, 15, 4, 8}, 2, 8},
    };
    const PlateCase& c = cases[std::get<0>(GetParam())];
    const int steps = std::get<1>(GetParam());
    Segmentation seg;
    const Mesh m = fixtures::plate_with_opening(40, 30, 10, c.slope, c.hole, steps, seg);
    ASSERT_GT(mesh_volume(m), 0.0);
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    EXPECT_TRUE(s.valid) << c.name << " " << s.failure;
    EXPECT_EQ(s.demoted_regions, 0) << c.name;
    EXPECT_EQ(s.cylinders, c.cylinders) << c.name;
    EXPECT_EQ(s.planes, c.planes) << c.name;
    EXPECT_EQ(expect_exact_parameters(s.shape, seg, c.name), c.cylinders);
    // The plate's exact volume: the prism less the opening's.
    const double prism = 40 * 30 * (10 + c.slope * 20);
    const double opening = (M_PI * c.hole.radius * c.hole.radius + 4 * c.hole.radius * c.hole.half_length) *
                           (10 + c.slope * c.hole.cx);
    EXPECT_NEAR(s.volume, prism - opening, 1e-4 * prism) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tessellations, PlateParts, ::testing::Combine(::testing::Range(0, 4), ::testing::Values(30, 15)));

// A region that fits no primitive keeps its triangles, each a plane of its
// own: where they meet a cylinder, the edges are arcs of the cylinder (plane
// sections through the chain's ends), never chords.
TEST(ExactSolid, FacetsMeetCurvedFacesOnExactArcs) {
    for (int steps : {30, 15}) {
        Segmentation seg;
        // The chamfer of a boss, left as facets.
        const Mesh m = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {8, 10}, {0, 10}}, steps, seg);
        seg.regions[2].surface = FittedSurface{};
        const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
        ASSERT_TRUE(s.valid) << s.failure;
        EXPECT_EQ(s.cylinders, 1);
        EXPECT_EQ(s.planes, 2 + static_cast<long long>(seg.regions[2].faces.size()));
        // The cylinder is exact, the rest follows the mesh.
        EXPECT_GT(s.volume, mesh_volume(m));
        EXPECT_LT(s.volume, fixtures::revolved_volume(Vec3::Zero(), {{10, 0}, {10, 8}, {8, 10}, {0, 10}}));
        for (TopExp_Explorer ex(s.shape, TopAbs_FACE); ex.More(); ex.Next()) {
            const TopoDS_Face face = TopoDS::Face(ex.Current());
            if (BRepAdaptor_Surface(face).GetType() != GeomAbs_Cylinder) continue;
            TopTools_IndexedMapOfShape edges;
            TopExp::MapShapes(face, TopAbs_EDGE, edges);
            int lines = 0;
            for (int i = 1; i <= edges.Extent(); ++i) {
                const BRepAdaptor_Curve curve(TopoDS::Edge(edges(i)));
                EXPECT_TRUE(curve.GetType() == GeomAbs_Ellipse || curve.GetType() == GeomAbs_Circle ||
                            curve.GetType() == GeomAbs_Line)
                    << curve.GetType();
                lines += curve.GetType() == GeomAbs_Line;
            }
            EXPECT_EQ(lines, 1);  // the seam only
        }
    }
}

// A region whose surface does not follow its triangles cannot give edges
// along its chains: it is taken as facets and the solid is built again.
TEST(ExactSolid, WrongSurfaceIsDemotedToFacets) {
    Segmentation seg;
    const Mesh m = fixtures::plate_with_opening(40, 30, 10, 0.0, {20, 15, 5, 0}, 30, seg);
    seg.regions[6].surface.radius *= 1.1;
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    ASSERT_TRUE(s.valid) << s.failure;
    EXPECT_EQ(s.demoted_regions, 1);
    EXPECT_EQ(s.cylinders, 0);
    EXPECT_EQ(s.planes, 6 + static_cast<long long>(seg.regions[6].faces.size()));
    EXPECT_NEAR(s.volume_delta_pct, 0.0, 1e-3);
}

// Bodies apart give solids apart, each closed on its own.
TEST(ExactSolid, OneSolidPerBody) {
    Segmentation a, b;
    const Mesh ma = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 30, a);
    Mesh mb = fixtures::plate_with_opening(40, 30, 10, 0.0, {20, 15, 5, 0}, 30, b);
    for (Vec3& v : mb.vertices) v.x() += 100.0;
    for (auto& r : b.regions) r.surface.origin.x() += 100.0;
    const Mesh m = fixtures::join(ma, mb);
    Segmentation seg = a;
    const int base = static_cast<int>(a.regions.size());
    for (const auto& r : b.regions) seg.regions.push_back(r);
    for (int r : b.region_of_face) seg.region_of_face.push_back(r + base);
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    ASSERT_TRUE(s.valid) << s.failure;
    EXPECT_EQ(s.body_count, 2);
    EXPECT_EQ(s.solid_count, 2);
    EXPECT_EQ(s.cylinders, 2);
    EXPECT_EQ(s.face_count, 3 + 7);
}

// A body that is one sphere (a ball of a bearing) has no rim to bound its
// face: the build crashed on it. Its face is the whole sphere, and the body
// beside it is built exact as well.
TEST(ExactSolid, BallWithoutARimIsOneWholeSphere) {
    Segmentation a, b;
    const std::vector<fixtures::ProfileStep> ball_profile{{5, 0, true, 0, 0, 6}, {0, 5, true, 0, 0, 6}};
    const Mesh ball = fixtures::revolved(Vec3(0, 0, -5), ball_profile, 24, a, {1});
    ASSERT_EQ(a.regions.size(), 1u);
    ASSERT_EQ(a.regions[0].surface.kind, SurfaceKind::Sphere);
    const std::vector<fixtures::ProfileStep> boss_profile{{10, 0}, {10, 8}, {0, 8}};
    Mesh boss = fixtures::revolved(Vec3::Zero(), boss_profile, 30, b);
    for (Vec3& v : boss.vertices) v.x() += 40.0;
    for (auto& r : b.regions) r.surface.origin.x() += 40.0;
    const Mesh m = fixtures::join(ball, boss);
    Segmentation seg = a;
    for (const auto& r : b.regions) seg.regions.push_back(r);
    for (int r : b.region_of_face) seg.region_of_face.push_back(r + 1);
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    ASSERT_TRUE(s.valid) << s.failure;
    EXPECT_EQ(s.solid_count, 2);
    EXPECT_EQ(s.spheres, 1);
    EXPECT_EQ(s.cylinders, 1);
    EXPECT_EQ(s.demoted_regions, 0);
    EXPECT_EQ(s.face_count, 1 + 3);
    const double exact = 4.0 / 3.0 * M_PI * 125.0 + fixtures::revolved_volume(Vec3::Zero(), boss_profile);
    EXPECT_NEAR(s.volume, exact, 1e-5 * exact);
}

// A ring (a body that is one torus): its face is the whole torus, bounded
// by its two seams.
TEST(ExactSolid, RingWithoutARimIsOneWholeTorus) {
    const double R = 10.0, r = 2.0;
    const int nu = 36, nv = 18;
    Mesh m;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
            const double rho = R + r * std::cos(v);
            m.vertices.push_back(fixtures::to_float(Vec3(rho * std::cos(u), rho * std::sin(u), r * std::sin(v))));
        }
    const auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    Segmentation seg;
    seg.regions.emplace_back();
    FittedSurface& torus = seg.regions[0].surface;
    torus.kind = SurfaceKind::Torus;
    torus.origin = Vec3::Zero();
    torus.axis = Vec3::UnitZ();
    torus.radius = R;
    torus.minor_radius = r;
    for (int f = 0; f < static_cast<int>(m.faces.size()); ++f) seg.regions[0].faces.push_back(f);
    seg.region_of_face.assign(m.faces.size(), 0);
    const ExactSolid s = build_exact_solid(m, half_edge_partners(m), seg);
    ASSERT_TRUE(s.valid) << s.failure;
    EXPECT_EQ(s.solid_count, 1);
    EXPECT_EQ(s.tori, 1);
    EXPECT_EQ(s.face_count, 1);
    const double exact = 2 * M_PI * M_PI * R * r * r;
    EXPECT_NEAR(s.volume, exact, 1e-5 * exact);
}

// Topology comes from the mesh alone: a slot's walls meet its round ends at
// corners touching three faces; a hole without any corner gives closed
// chains, one per rim.
TEST(RegionTopology, CornersAndChainsOfASlotAndAHole) {
    Segmentation seg;
    Mesh m = fixtures::plate_with_opening(40, 30, 10, 0.0, {20, 15, 4, 8}, 30, seg);
    RegionTopology t = region_topology(m, half_edge_partners(m), seg);
    EXPECT_EQ(t.faces.size(), 10u);
    // Box corners 8, slot corners 8.
    EXPECT_EQ(t.corners.size(), 16u);
    // Box edges 12, slot: 4 wall/end lines, 8 rim chains.
    EXPECT_EQ(t.chains.size(), 24u);
    for (const auto& ch : t.chains) EXPECT_FALSE(ch.closed);

    m = fixtures::plate_with_opening(40, 30, 10, 0.0, {20, 15, 5, 0}, 30, seg);
    t = region_topology(m, half_edge_partners(m), seg);
    EXPECT_EQ(t.faces.size(), 7u);
    EXPECT_EQ(t.chains.size(), 14u);
    EXPECT_EQ(std::count_if(t.chains.begin(), t.chains.end(), [](const auto& ch) { return ch.closed; }), 2);
    // Each chain is run forwards by one face and backwards by the other.
    std::vector<int> forward(t.chains.size(), 0), backward(t.chains.size(), 0);
    for (std::size_t f = 0; f < t.faces.size(); ++f)
        for (const auto& loop : t.faces[f].loops)
            for (const auto& [chain, back] : loop.chains) {
                (back ? backward : forward)[chain]++;
                EXPECT_EQ(back ? t.chains[chain].right : t.chains[chain].left, static_cast<int>(f));
            }
    for (std::size_t c = 0; c < t.chains.size(); ++c) EXPECT_TRUE(forward[c] == 1 && backward[c] == 1);
}

// The pipeline's gate: the exact solid replaces the faceted one only when it
// is valid, one solid per body and within 1 % of the mesh's volume.
TEST(ExactReconstruction, AcceptedSolidFillsTheResult) {
    Segmentation seg;
    const Mesh m = fixtures::plate_with_opening(40, 30, 10, 0.0, {20, 15, 5, 0}, 60, seg);
    const ExactAttempt a =
        try_exact_reconstruction(m, "standard", {}, [&](const Mesh&, const std::vector<int>&) { return seg; });
    ASSERT_TRUE(a.tried);
    ASSERT_TRUE(a.result.has_value()) << a.note;
    const ConvertResult& r = *a.result;
    EXPECT_TRUE(r.is_solid && r.is_valid && r.closed);
    EXPECT_EQ(r.solid_count, 1);
    EXPECT_EQ(r.face_count, 7);
    EXPECT_EQ(r.cyl_faces, 1);
    EXPECT_EQ(r.to_dict()["exact_surfaces"]["cylinders"], 1);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_EQ(r.notes.back(), "精确曲面重建：圆柱面 1、圆锥面 0、球面 0、圆环面 0，其余 6 个平面片");
}

// A coarse mesh of a round part holds less than the part: the exact solid
// gains the slivers between the chords and the surfaces back, and that is no
// reason to refuse it; what the volume is still compared with is the mesh's
// plus those slivers.
TEST(ExactReconstruction, VolumeGateCountsTheChords) {
    Segmentation seg;
    // At 24 degrees the mesh's volume lies 3 % under the exact solid's.
    const Mesh coarse = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 15, seg);
    const ExactAttempt a =
        try_exact_reconstruction(coarse, "standard", {}, [&](const Mesh&, const std::vector<int>&) { return seg; });
    ASSERT_TRUE(a.result.has_value()) << a.note;
    EXPECT_GT(a.result->volume_delta_pct, 2.5);
    EXPECT_NEAR(a.result->solid_volume, M_PI * 100 * 8, 1e-6 * M_PI * 100 * 8);
    const ExactSolid s = build_exact_solid(coarse, half_edge_partners(coarse), seg);
    EXPECT_NEAR(s.volume_drift_pct, 0.0, 0.05);
    EXPECT_NEAR(s.volume, s.mesh_volume + s.chord_volume, 5e-4 * s.volume);
}

// A segmentation whose surfaces do not meet where the mesh says (the top
// plane 0.2 above the mesh's): whatever is taken as facets, the attempt ends
// with a note, never as a solid without a curved face.
TEST(ExactReconstruction, NoCurvedFaceLeftFallsBack) {
    Segmentation seg;
    const Mesh m = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 90, seg);
    for (SurfaceRegion& r : seg.regions)
        if (r.surface.kind == SurfaceKind::Plane && r.surface.origin.z() > 4) r.surface.origin.z() += 0.2;
    const ExactAttempt a =
        try_exact_reconstruction(m, "standard", {}, [&](const Mesh&, const std::vector<int>&) { return seg; });
    EXPECT_TRUE(a.tried);
    EXPECT_FALSE(a.result.has_value());
    EXPECT_FALSE(a.note.empty());
}

// A square prism whose four side faces are claimed by the one cylinder
// through its edges: no mesher leaves a 90-degree chord on a cylinder, so the
// region is taken as facets and the solid keeps the prism's volume (built on
// the cylinder it would be 57 % larger).
TEST(ExactReconstruction, RegionWithDeepChordsIsTakenAsFacets) {
    Segmentation seg;
    const Mesh prism = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 4, seg);
    const ExactSolid s = build_exact_solid(prism, half_edge_partners(prism), seg);
    ASSERT_TRUE(s.valid) << s.failure;
    EXPECT_EQ(s.cylinders, 0);
    EXPECT_EQ(s.demotion_reasons.count("deep chords"), 1u);
    EXPECT_NEAR(s.volume, mesh_volume(prism), 1e-9 * mesh_volume(prism));
}

// Faces that hold a pole of their surface, segmented from the mesh alone,
// upright and turned off the axes: a ball on a stem, whose sphere goes on
// round past the equator from its one rim, and a drill's point, a cone up to
// its apex (each strip of it between two rulings is flat, its corners on two
// lines that cross at the apex). Each comes back as one exact face bounded by
// its rim, a seam and the pole.
TEST(ExactReconstruction, FacesHoldingAPoleFromTheirOwnSegmentation) {
    struct Case {
        const char* what;
        std::vector<fixtures::ProfileStep> profile;
        long long spheres, cones;
    };
    const double centre = 10 + std::sqrt(55.0);
    const std::vector<Case> cases = {
        {"ball on a stem", {{3, 0}, {3, 10}, {0, centre + 8, true, 0, centre, 12}}, 1, 0},
        {"drill point", {{1, 0.6}, {2, 1.2}, {3, 1.8}, {4, 2.4}, {5, 3}, {5, 10}, {0, 10}}, 0, 1},
    };
    const Eigen::Matrix3d turn =
        (Eigen::AngleAxisd(0.7, Vec3(1, 2, 3).normalized()) * Eigen::AngleAxisd(0.3, Vec3::UnitX())).toRotationMatrix();
    for (const Case& c : cases)
        for (const bool turned : {false, true}) {
            Segmentation given;
            Mesh m = fixtures::revolved(Vec3::Zero(), c.profile, 30, given);
            if (turned)
                for (Vec3& v : m.vertices) v = fixtures::to_float(turn * v);
            const ExactAttempt a = try_exact_reconstruction(m, "standard");
            ASSERT_TRUE(a.result.has_value()) << c.what << " " << turned << ": " << a.note;
            const ConvertResult& r = *a.result;
            EXPECT_TRUE(r.is_solid && r.is_valid) << c.what << " " << turned;
            EXPECT_EQ(r.to_dict()["exact_surfaces"]["spheres"], c.spheres) << c.what << " " << turned;
            EXPECT_EQ(r.to_dict()["exact_surfaces"]["cones"], c.cones) << c.what << " " << turned;
            EXPECT_EQ(r.to_dict()["exact_surfaces"]["cylinders"], 1) << c.what << " " << turned;
            EXPECT_EQ(r.face_count, 3) << c.what << " " << turned;
            const double exact = fixtures::revolved_volume(Vec3::Zero(), c.profile);
            EXPECT_NEAR(r.solid_volume, exact, 1e-5 * exact) << c.what << " " << turned;
        }
}

// A bead: a ball of radius 8 with a bore of radius 3 through it. Its sphere
// is a zone between two rims that goes round both sides of the equator: its
// poles go in the bore, and its face is a band between the rims.
Mesh bead(int steps, int arc_steps, Segmentation& seg) {
    const double R = 8.0, rb = 3.0, a = std::sqrt(R * R - rb * rb);
    struct P {
        double r, z;
        int region;  // of the quads from the point before
    };
    std::vector<P> profile;
    const double t0 = std::atan2(-a, rb), t1 = std::atan2(a, rb);
    for (int k = 0; k <= arc_steps; ++k) {
        const double t = t0 + (t1 - t0) * k / arc_steps;
        profile.push_back({k == 0 || k == arc_steps ? rb : R * std::cos(t), R * std::sin(t), 0});
    }
    profile.push_back({rb, -a, 1});  // down the bore, back to the start
    Mesh m;
    std::vector<std::vector<int>> ring;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        ring.emplace_back();
        for (int j = 0; j < steps; ++j) {
            const double th = 2 * M_PI * j / steps;
            ring.back().push_back(static_cast<int>(m.vertices.size()));
            m.vertices.push_back(
                fixtures::to_float(Vec3(profile[k].r * std::cos(th), profile[k].r * std::sin(th), profile[k].z)));
        }
    }
    ring.push_back(ring.front());
    seg = Segmentation{};
    seg.regions.resize(2);
    for (std::size_t k = 0; k + 1 < ring.size(); ++k)
        for (int j = 0; j < steps; ++j) {
            const int j1 = (j + 1) % steps;
            const int region = profile[k + 1].region;
            m.faces.push_back({ring[k][j], ring[k][j1], ring[k + 1][j1]});
            m.faces.push_back({ring[k][j], ring[k + 1][j1], ring[k + 1][j]});
            for (int n = 0; n < 2; ++n) {
                seg.regions[region].faces.push_back(static_cast<int>(m.faces.size()) - 2 + n);
                seg.region_of_face.push_back(region);
            }
        }
    seg.regions[0].surface = fitted_surface(SurfaceKind::Sphere, Vec3::Zero(), Vec3::UnitZ(), R);
    seg.regions[1].surface = fitted_surface(SurfaceKind::Cylinder, Vec3::Zero(), Vec3::UnitZ(), rb);
    for (auto& r : seg.regions) r.surface.max_residual = 1e-6;
    return m;
}

// A bent tube: a quarter of a torus (major radius 10, tube 2) between two
// flat ends. Its torus goes round the tube, the two ends' circles are its
// loops, and the face is a band between them with its seam along the tube.
Mesh bent_tube(int nu, int nv, Segmentation& seg) {
    const double R = 10.0, r = 2.0;
    Mesh m;
    const auto at = [&](double u, double v) {
        const double rho = R + r * std::cos(v);
        return fixtures::to_float(Vec3(rho * std::cos(u), rho * std::sin(u), r * std::sin(v)));
    };
    std::vector<std::vector<int>> ring(nu + 1);
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j < nv; ++j) {
            ring[i].push_back(static_cast<int>(m.vertices.size()));
            m.vertices.push_back(at(0.5 * M_PI * i / nu, 2 * M_PI * j / nv));
        }
    seg = Segmentation{};
    seg.regions.resize(3);
    const auto add = [&](int a, int b, int c, int region) {
        seg.regions[region].faces.push_back(static_cast<int>(m.faces.size()));
        seg.region_of_face.push_back(region);
        m.faces.push_back({a, b, c});
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int j1 = (j + 1) % nv;
            add(ring[i][j], ring[i + 1][j], ring[i + 1][j1], 0);
            add(ring[i][j], ring[i + 1][j1], ring[i][j1], 0);
        }
    const int c0 = static_cast<int>(m.vertices.size());
    m.vertices.push_back(Vec3(R, 0, 0));
    const int c1 = static_cast<int>(m.vertices.size());
    m.vertices.push_back(Vec3(0, R, 0));
    for (int j = 0; j < nv; ++j) {
        const int j1 = (j + 1) % nv;
        add(c0, ring[0][j], ring[0][j1], 1);
        add(c1, ring[nu][j1], ring[nu][j], 2);
    }
    if (mesh_volume(m) < 0)
        for (Tri& t : m.faces) std::swap(t[1], t[2]);
    seg.regions[0].surface = fitted_surface(SurfaceKind::Torus, Vec3::Zero(), Vec3::UnitZ(), R, r);
    seg.regions[1].surface.kind = seg.regions[2].surface.kind = SurfaceKind::Plane;
    fixtures::finish_regions(m, seg);
    return m;
}

// Bands that wrap round a closed direction of their surface other than a
// cylinder's: a sphere zone round its axis (a bead) and a torus round its
// tube (a bent tube). Each is one face, built from the given regions and
// from the mesh's own segmentation.
TEST(ExactSolid, SphereZoneAndTubeBandAreOneFaceEach) {
    struct Case {
        std::string what;
        Mesh mesh;
        Segmentation seg;
        long long spheres, cylinders, tori, planes;
        double volume;
    };
    const double a = std::sqrt(64.0 - 9.0);       // the bead's half height
    const double bead_volume = 4.0 / 3.0 * M_PI * a * a * a;  // what is left of a ball bored through
    const double tube_volume = M_PI * 4.0 * 10.0 * M_PI / 2.0;  // section times the centre line's length
    std::vector<Case> cases;
    for (const int steps : {24, 12}) {
        Case c{"bead, " + std::to_string(steps) + " steps round", {}, {}, 1, 1, 0, 0, bead_volume};
        c.mesh = bead(steps, steps / 2, c.seg);
        cases.push_back(std::move(c));
    }
    for (const auto& [nu, nv] : {std::pair{8, 30}, std::pair{4, 15}}) {  // 12 and 24 degrees round the tube
        Case c{"bent tube, " + std::to_string(nv) + " steps round", {}, {}, 0, 0, 1, 2, tube_volume};
        c.mesh = bent_tube(nu, nv, c.seg);
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        ASSERT_GT(mesh_volume(c.mesh), 0.0) << c.what;
        const ExactSolid s = build_exact_solid(c.mesh, half_edge_partners(c.mesh), c.seg);
        ASSERT_TRUE(s.valid) << c.what << ": " << s.failure;
        EXPECT_EQ(s.spheres, c.spheres) << c.what;
        EXPECT_EQ(s.cylinders, c.cylinders) << c.what;
        EXPECT_EQ(s.tori, c.tori) << c.what;
        EXPECT_EQ(s.planes, c.planes) << c.what;
        EXPECT_EQ(s.face_count, c.spheres + c.cylinders + c.tori + c.planes) << c.what;
        EXPECT_NEAR(s.volume, c.volume, 1e-6 * c.volume) << c.what;
        const ExactAttempt own = try_exact_reconstruction(c.mesh, "standard");
        ASSERT_TRUE(own.result.has_value()) << c.what << ": " << own.note;
        EXPECT_EQ(own.result->to_dict()["exact_surfaces"]["spheres"], c.spheres) << c.what;
        EXPECT_EQ(own.result->to_dict()["exact_surfaces"]["tori"], c.tori) << c.what;
        EXPECT_EQ(own.result->face_count, s.face_count) << c.what;
    }
}

TEST(ExactReconstruction, FallsBackWithANote) {
    Segmentation seg;
    const Mesh coarse = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 15, seg);
    ExactAttempt a;

    // A segmentation that does not fit the mesh: a failure, not a crash.
    const Mesh fine = fixtures::revolved(Vec3::Zero(), {{10, 0}, {10, 8}, {0, 8}}, 30, seg);
    seg.region_of_face.pop_back();
    a = try_exact_reconstruction(fine, "standard", {}, [&](const Mesh&, const std::vector<int>&) { return seg; });
    EXPECT_FALSE(a.result.has_value());
    EXPECT_FALSE(a.note.empty());

    // No curved region: not tried, nothing to say.
    Segmentation flat;
    flat.regions.resize(coarse.faces.size());
    for (std::size_t f = 0; f < coarse.faces.size(); ++f) {
        flat.region_of_face.push_back(static_cast<int>(f));
        flat.regions[f].faces = {static_cast<int>(f)};
    }
    a = try_exact_reconstruction(coarse, "standard", {}, [&](const Mesh&, const std::vector<int>&) { return flat; });
    EXPECT_FALSE(a.tried);
    EXPECT_TRUE(a.note.empty());
}

}  // namespace
}  // namespace corvane
