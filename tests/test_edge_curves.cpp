// The curve of one mesh edge between a plane and a cylinder.

#include "core/surfaces/edge_curves.h"
#include "core/surfaces/exact_surface.h"

#include <GeomAdaptor_Curve.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane {
namespace {

// A facet's side on a cylinder of radius 10 about z, from A = (10, 0, 0) to
// B, 30 degrees round and `rise` up, the facet's plane holding A, B and the
// direction `along`. Seen along the axis the plane cuts the cylinder in the
// circle; where the plane runs almost along the axis, its ellipse climbs far
// from A-B between them (out of any thin facet beside it), and the side
// itself is the better curve. Where the plane crosses the axis squarely, the
// arc is the side's curve.
struct GlancingCase {
    const char* name;
    double rise;
    Vec3 along;
    GeomAbs_CurveType expected;
};

class GlancingPlane : public ::testing::TestWithParam<GlancingCase> {};

TEST_P(GlancingPlane, TakesTheArcOrTheSide) {
    const GlancingCase& c = GetParam();
    const Vec3 a(10, 0, 0);
    const Vec3 b(10 * std::cos(M_PI / 6), 10 * std::sin(M_PI / 6), c.rise);
    const FittedSurface plane = fitted_surface(SurfaceKind::Plane, a, (b - a).cross(c.along).normalized());
    const FittedSurface cyl = fitted_surface(SurfaceKind::Cylinder, Vec3::Zero(), Vec3::UnitZ(), 10);
    const Vec3 toward = 0.5 * (a + b);
    const EdgeCurve e = edge_curve(plane, make_surface(plane, toward), cyl, make_surface(cyl, toward), {a, b}, a, b,
                                   false, 1e-6);
    ASSERT_FALSE(e.curve.IsNull());
    EXPECT_EQ(GeomAdaptor_Curve(e.curve).GetType(), c.expected) << c.name;
    // Either way the curve runs from A to B.
    const gp_Pnt p0 = e.curve->Value(e.first), p1 = e.curve->Value(e.last);
    EXPECT_LT(p0.Distance(gp_Pnt(a.x(), a.y(), a.z())), 1e-9);
    EXPECT_LT(p1.Distance(gp_Pnt(b.x(), b.y(), b.z())), 1e-9);
    EXPECT_FALSE(e.straight_fallback);
}

INSTANTIATE_TEST_SUITE_P(EdgeCurves, GlancingPlane,
                         ::testing::Values(GlancingCase{"square to the axis", 0.0, Vec3(0, 1, 0), GeomAbs_Circle},
                                           GlancingCase{"almost along the axis", 2.0, Vec3(0, 0.2, 1).normalized(), GeomAbs_Line}),
                         [](const auto& info) { return std::string(info.param.expected == GeomAbs_Line ? "Glancing" : "Square"); });

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Where a torus takes part, the chain's points moved onto both surfaces make
// the curve. A bent tube (torus R 9, r 1 about z) running into a straight
// one (a cylinder of radius 1 along y through the tube's centre at x = 9)
// touch along the tube's circle in the xz plane; a facet crossing the tube
// meets it along one mesh edge. Either way the curve follows the chain on
// both surfaces (a spline ending at the chain's ends once read as infinitely
// far from them, and the edge fell back to a straight line).
TEST(EdgeCurves, TorusChainsFollowBothSurfaces) {
    const FittedSurface torus = fitted_surface(SurfaceKind::Torus, Vec3::Zero(), Vec3::UnitZ(), 9, 1);
    const FittedSurface tube = fitted_surface(SurfaceKind::Cylinder, Vec3(9, 0, 0), Vec3::UnitY(), 1);
    std::vector<Vec3> circle;
    for (int k = -3; k <= 3; ++k) {
        const double t = k * M_PI / 9;
        circle.push_back(Vec3(9 + std::cos(t), 0, std::sin(t)));
    }
    // The facet's plane holds two points of the tube's top ring 20 degrees
    // apart round the torus axis, and leans 30 degrees off the horizontal.
    const Vec3 a(9 * std::cos(0.1), 9 * std::sin(0.1), 1), b(9 * std::cos(0.45), 9 * std::sin(0.45), 1);
    const Vec3 across = (b - a).normalized().cross(Vec3::UnitZ());  // horizontal, square to a-b
    const FittedSurface facet = fitted_surface(SurfaceKind::Plane, a,
                                               std::sin(M_PI / 6) * across + std::cos(M_PI / 6) * Vec3::UnitZ());
    struct Case {
        const FittedSurface& other;
        std::vector<Vec3> chain;
    };
    for (const Case& c : {Case{tube, circle}, Case{facet, {a, b}}}) {
        const Vec3 toward = c.chain[c.chain.size() / 2];
        const EdgeCurve e = edge_curve(torus, make_surface(torus, toward), c.other, make_surface(c.other, toward),
                                       c.chain, c.chain.front(), c.chain.back(), false, 1e-6);
        ASSERT_FALSE(e.curve.IsNull());
        EXPECT_FALSE(e.straight_fallback);
        EXPECT_LT(e.chain_deviation, 1e-6);
        EXPECT_LT(e.surface_deviation, 1e-6);
    }
}

}  // namespace
}  // namespace corvane
