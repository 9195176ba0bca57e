// The curve of one mesh edge between a plane and a cylinder.

#include "core/surfaces/edge_curves.h"
#include "core/surfaces/exact_surface.h"

#include <GeomAdaptor_Curve.hxx>

#include <gtest/gtest.h>

#include <cmath>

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
    FittedSurface plane;
    plane.kind = SurfaceKind::Plane;
    plane.origin = a;
    plane.axis = (b - a).cross(c.along).normalized();
    FittedSurface cyl;
    cyl.kind = SurfaceKind::Cylinder;
    cyl.origin = Vec3::Zero();
    cyl.axis = Vec3::UnitZ();
    cyl.radius = 10;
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
