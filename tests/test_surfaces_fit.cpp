// The type competition of fit_primitive.h on generated patches: each
// primitive's patch is named by its own type (the quadric pre-test must not
// turn away a sphere, cylinder or cone, nor keep a torus from being found,
// the far sheet of a domed head included), a free-form patch or a barrel on
// a nearly horn-shaped torus or round the equator of a far sheet by none,
// and the relaxed torus handed back beside a failed competition is the torus
// of the competition run again with three places.

#include "core/surfaces/exact_surface.h"
#include "core/surfaces/fit_primitive.h"
#include "core/surfaces/refine_fit.h"
#include "core/surfaces/surface_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace corvane {
namespace {

// A grid of rows x cols points of `at(u, v)` (u, v in [0, 1]) in two
// triangles per cell, with the normals of the grid's triangles.
FitSample grid_sample(int rows, int cols, const std::function<Vec3(double, double)>& at) {
    std::vector<Vec3> p;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) p.push_back(at(double(i) / (rows - 1), double(j) / (cols - 1)));
    FitSample s;
    s.points = p;
    s.normals.assign(p.size(), Vec3::Zero());
    auto tri = [&](int a, int b, int c) {
        const Vec3 n = (p[b] - p[a]).cross(p[c] - p[a]);
        s.face_centres.push_back((p[a] + p[b] + p[c]) / 3.0);
        s.face_normals.push_back(n.normalized());
        for (int v : {a, b, c}) s.normals[v] += n;
    };
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j + 1 < cols; ++j) {
            const int a = i * cols + j, b = a + 1, c = a + cols, d = c + 1;
            tri(a, b, d);
            tri(a, d, c);
            s.edge_midpoints.push_back((p[a] + p[b]) / 2.0);
            s.edge_midpoints.push_back((p[a] + p[c]) / 2.0);
            s.edge_midpoints.push_back((p[a] + p[d]) / 2.0);
        }
    for (Vec3& n : s.normals) n.normalize();
    return s;
}

FitContext context() {
    FitContext ctx;
    ctx.max_coordinate = 40.0;
    return ctx;
}

struct PatchCase {
    std::string name;
    int rows, cols;
    std::function<Vec3(double, double)> at;
    std::optional<SurfaceKind> expected;  // std::nullopt: no type holds it
};

TEST(FitSimplest, EachPrimitivePatchIsNamedByItsOwnTypeAndAFreeFormOneByNone) {
    const double R = 12.0, r = 3.0;
    const std::vector<PatchCase> cases = {
        {"sphere cap", 6, 8,
         [](double u, double v) {
             const double t = 0.2 + 0.8 * u, f = 2.0 * v;
             return Vec3(5 * std::sin(t) * std::cos(f), 5 * std::sin(t) * std::sin(f), 5 * std::cos(t) + 1);
         },
         SurfaceKind::Sphere},
        {"cylinder patch", 5, 8,
         [](double u, double v) { return Vec3(4 * std::cos(1.5 * v), 4 * std::sin(1.5 * v), 6 * u - 2); },
         SurfaceKind::Cylinder},
        {"cone patch", 5, 8,
         [](double u, double v) {
             const double h = 2 + 6 * u;
             return Vec3(0.5 * h * std::cos(1.5 * v), 0.5 * h * std::sin(1.5 * v), h);
         },
         SurfaceKind::Cone},
        {"torus patch", 7, 7,
         [&](double u, double v) {
             const double a = 1.2 * u, b = 1.5 * v;
             return Vec3((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a), r * std::sin(b));
         },
         SurfaceKind::Torus},
        // Near the axis of a torus whose tube passes close to it (R - r = 4,
        // r = 296) the surface is a barrel of radius 4 bulging a little: the
        // shape a cylindrical wall takes when a fit bends it to take a few
        // triangles of the next face too. No torus is told from it.
        {"barrel near a wide tube's axis", 7, 7,
         [](double u, double v) {
             const double a = 1.5 * v, b = -0.05 + 0.1 * u, R = 300.0, r = 296.0;
             return Vec3((R - r * std::cos(b)) * std::cos(a), (R - r * std::cos(b)) * std::sin(a), r * std::sin(b));
         },
         std::nullopt},
        // A domed screw head: the far sheet of a spindle torus (R -8.25,
        // r 54.87: the meridian circle's centre lies beyond the axis), from
        // 10 to 19 degrees off its apex, most of the way round (the slot
        // keeps the apex out), ten degrees apart round the axis as an
        // exporter meshes a head.
        {"domed head (a torus' far sheet)", 8, 25,
         [](double u, double v) {
             const double t = (10.0 + 9.0 * u) * M_PI / 180.0, a = 4.0 * v, R = -8.25, r = 54.87;
             return Vec3((R + r * std::sin(t)) * std::cos(a), (R + r * std::sin(t)) * std::sin(a), r * std::cos(t));
         },
         SurfaceKind::Torus},
        // Round its equator the same sheet of a spindle torus whose tube
        // nearly reaches the far side of the axis (R -40.45, r 42.45) is a
        // barrel of radius 2, the shape of a hole wall a fit bent to take a
        // neighbour's triangles too.
        {"barrel round a far sheet's equator", 7, 7,
         [](double u, double v) {
             const double b = -0.05 + 0.1 * u, a = 1.5 * v, R = -40.45, r = 42.45;
             return Vec3((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a), r * std::sin(b));
         },
         std::nullopt},
        {"free-form patch", 7, 7,
         [](double u, double v) {
             return Vec3(8 * u, 8 * v, 1.5 * std::sin(3 * u) * std::cos(2 * v) + 0.7 * u * u * u * v);
         },
         std::nullopt},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FitSample s = grid_sample(c.rows, c.cols, c.at);
        const std::optional<FittedSurface> f = fit_simplest(s, context());
        ASSERT_EQ(f.has_value(), c.expected.has_value());
        if (f) EXPECT_EQ(f->kind, *c.expected);
    }
}

TEST(FitSimplest, RelaxedTorusIsTheTorusOfTheCompetitionOnThreePlaces) {
    // Three rings of a torus fillet: some torus passes through any three
    // rings, so it takes the relaxed count of places.
    const double R = 12.0, r = 3.0;
    const FitSample s = grid_sample(3, 10, [&](double u, double v) {
        const double a = 1.4 * v, b = 1.2 * u;
        return Vec3((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a), r * std::sin(b));
    });
    std::optional<FittedSurface> relaxed;
    const std::optional<FittedSurface> f = fit_simplest(s, context(), nullptr, SurfaceKind::Torus, true, &relaxed);
    EXPECT_FALSE(f.has_value());
    FitContext three = context();
    three.min_torus_places = 3;
    const std::optional<FittedSurface> again = fit_simplest(s, three);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->kind, SurfaceKind::Torus);
    ASSERT_TRUE(relaxed.has_value());
    EXPECT_EQ(relaxed->origin, again->origin);
    EXPECT_EQ(relaxed->axis, again->axis);
    EXPECT_EQ(relaxed->radius, again->radius);
    EXPECT_EQ(relaxed->minor_radius, again->minor_radius);
    EXPECT_NEAR(relaxed->radius, R, 1e-6);
    EXPECT_NEAR(relaxed->minor_radius, r, 1e-6);

    // A patch a type holds hands back no relaxed torus.
    const FitSample cyl = grid_sample(5, 8, [](double u, double v) {
        return Vec3(4 * std::cos(1.5 * v), 4 * std::sin(1.5 * v), 6 * u);
    });
    relaxed = FittedSurface();
    ASSERT_TRUE(fit_simplest(cyl, context(), nullptr, SurfaceKind::Torus, true, &relaxed).has_value());
    EXPECT_FALSE(relaxed.has_value());
}

TEST(FitSimplest, TwoConeBandsOfAWideFilletAlongAShortArcAreItsTorus) {
    // A fillet of tube radius 1 round a circle of radius 93.5, meshed in
    // bands of 7.5 degrees along 6 degrees of its length: each band is the
    // cone through its two rims, and the normals of so narrow a patch place
    // no axis. Two bands together are the torus, found from the axis of the
    // cone one of them fitted.
    const double R = 93.5, r = 1.0, arc = 6.0 * M_PI / 180.0, step = 7.5 * M_PI / 180.0;
    const Vec3 centre(-108.0, -89.2, 0.02);
    const auto at = [&](double u, double v) -> Vec3 {
        const double a = arc * v, b = 0.5 + 2.0 * step * u;
        return centre + Vec3((R + r * std::cos(b)) * std::cos(a), r * std::sin(b), (R + r * std::cos(b)) * std::sin(a));
    };
    // The cone through the first band's rims (apex on the torus' axis).
    const double b0 = 0.5, b1 = 0.5 + step;
    const double rho0 = R + r * std::cos(b0), h0 = r * std::sin(b0), rho1 = R + r * std::cos(b1), h1 = r * std::sin(b1);
    const double apex_h = h0 - rho0 * (h1 - h0) / (rho1 - rho0);
    const Vec3 into = (h0 > apex_h ? 1.0 : -1.0) * Vec3::UnitY();
    const std::optional<FittedSurface> cone = fitted_surface(SurfaceKind::Cone, centre + apex_h * Vec3::UnitY(), into,
                                                             0.0, 0.0, std::atan(std::abs((rho1 - rho0) / (h1 - h0))));
    FitContext ctx;
    ctx.max_coordinate = 110.0;
    const FitSample both = grid_sample(3, 11, at);
    std::optional<FittedSurface> relaxed;
    const std::optional<FittedSurface> f = fit_simplest(both, ctx, &*cone, SurfaceKind::Torus, true, &relaxed);
    const std::optional<FittedSurface>& torus = f ? f : relaxed;
    ASSERT_TRUE(torus.has_value());
    ASSERT_EQ(torus->kind, SurfaceKind::Torus);
    EXPECT_NEAR(torus->radius, R, 1e-6 * R);
    EXPECT_NEAR(torus->minor_radius, r, 1e-6);
    EXPECT_NEAR(std::abs(torus->axis.dot(Vec3::UnitY())), 1.0, 1e-9);
}

// A surface the vertices leave free is no fit of theirs: two rows of a strip
// lie on a family of cylinders or tori, and the fitted one is any of them
// between the rows (a cylinder of radius 90 on ten triangles of a cast
// part's blend, which the part's surface leaves by millimetres).
TEST(PositionLeverage, SmallWhereTheVerticesFixTheSurfaceLargeWhereTheyLeaveItFree) {
    struct Case {
        std::string name;
        FittedSurface surface;
        int rows, cols;
        std::function<Vec3(double, double)> at;
        bool fixed;
    };
    FittedSurface cyl;
    cyl.kind = SurfaceKind::Cylinder;
    cyl.origin = Vec3(1, 2, 3);
    cyl.axis = Vec3(0, 0, 1);
    cyl.radius = 5.0;
    const auto on_cylinder = [](double turn) {
        return [turn](double u, double v) {
            const double t = turn * u;
            return Vec3(1 + 5 * std::cos(t), 2 + 5 * std::sin(t), 3 + 8 * v);
        };
    };
    FittedSurface torus;
    torus.kind = SurfaceKind::Torus;
    torus.origin = Vec3(1, 2, 3);
    torus.axis = Vec3(0, 0, 1);
    torus.radius = 10.0;
    torus.minor_radius = 2.0;
    const auto on_torus = [](double span) {
        return [span](double u, double v) {
            const double t = 1.5 * u, p = span * v;
            const double rho = 10 + 2 * std::cos(p);
            return Vec3(1 + rho * std::cos(t), 2 + rho * std::sin(t), 3 + 2 * std::sin(p));
        };
    };
    FittedSurface sphere;
    sphere.kind = SurfaceKind::Sphere;
    sphere.origin = Vec3(1, 2, 3);
    sphere.radius = 4.0;
    const auto on_sphere = [](double u, double v) {
        const double t = 1.2 * u, p = 0.2 + 0.9 * v;
        return Vec3(1 + 4 * std::cos(t) * std::sin(p), 2 + 4 * std::sin(t) * std::sin(p), 3 + 4 * std::cos(p));
    };
    const Case cases[] = {
        {"quarter of a cylinder in five rows", cyl, 5, 6, on_cylinder(M_PI / 2), true},
        {"cylinder strip between two rulings 15 degrees apart", cyl, 2, 6, on_cylinder(M_PI / 12), false},
        {"fillet torus over a right angle", torus, 6, 7, on_torus(M_PI / 2), true},
        {"torus strip between two circles", torus, 8, 2, on_torus(M_PI / 8), false},
        {"patch of a sphere", sphere, 5, 5, on_sphere, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitSample s = grid_sample(c.rows, c.cols, c.at);
        std::vector<Vec3> feet;
        for (const Vec3& q : s.face_centres)
            feet.push_back(closest_point(c.surface, q));
        const double lev = position_leverage(c.surface, s.points, feet);
        if (c.fixed)
            EXPECT_LT(lev, 1.0);
        else
            EXPECT_GT(lev, 100.0);
    }
    EXPECT_EQ(position_leverage(FittedSurface(), {Vec3(0, 0, 0)}, {Vec3(1, 0, 0)}), 0.0);  // a plane

    // Half a drill point: its tip and a half circle, a fan of triangles. The
    // tip pins the apex, though the distance has no derivative there.
    FittedSurface tip;
    tip.kind = SurfaceKind::Cone;
    tip.origin = Vec3(1, 2, 3);
    tip.axis = Vec3(0, 0, -1);
    tip.half_angle = 59.0 * M_PI / 180.0;
    const double h = 2.0, r = h * std::tan(tip.half_angle);
    std::vector<Vec3> fan{tip.origin};
    for (int i = 0; i <= 12; ++i) {
        const double t = M_PI * i / 12;
        fan.push_back(Vec3(1 + r * std::cos(t), 2 + r * std::sin(t), 3 - h));
    }
    std::vector<Vec3> feet;
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i) {
        const Vec3 c = (fan[0] + fan[i] + fan[i + 1]) / 3.0;
        feet.push_back(closest_point(tip, c));
    }
    EXPECT_LT(position_leverage(tip, fan, feet), 1.0);
}

}  // namespace
}  // namespace corvane
