/*
 * Turns a fitted surface into its closest-point formula and into a kernel surface with a chosen
 * parameter frame. Both paths normalise the axis first and share the same helpers for radial
 * directions, so a point on the axis still gets a definite direction instead of a division by
 * zero. Facets have no single surface and drop out of both switches.
 */
#include "core/surfaces/exact_surface.h"

#include "core/brep/brep_walk.h"

#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <gp_Ax3.hxx>

#include <cmath>

namespace corvane {
namespace {

// A unit vector perpendicular to the unit vector a.
Vec3 any_perpendicular(const Vec3& a) {
    // The 0.9 limit keeps the cross product away from zero: x is used only when a is not close to
    // it, and otherwise a.y is at most about 0.44, so y is far from parallel.
    const Vec3 t = std::abs(a.x()) < 0.9 ? Vec3::UnitX() : Vec3::UnitY();
    return a.cross(t).normalized();
}

// The unit radial direction of q (relative to an axis through the origin
// along a), or any perpendicular on the axis.
Vec3 radial(const Vec3& q, const Vec3& a) {
    const Vec3 r = q - q.dot(a) * a;
    const double n = r.norm();
    return n > 0.0 ? Vec3(r / n) : any_perpendicular(a);
}

gp_Dir dir(const Vec3& v) { return gp_Dir(v.x(), v.y(), v.z()); }

}  // namespace

Vec3 closest_point(const FittedSurface& s, const Vec3& p) {
    const Vec3 q = p - s.origin;
    const Vec3 a = s.axis.normalized();
    switch (s.kind) {
        case SurfaceKind::Plane:
            return p - q.dot(a) * a;
        case SurfaceKind::Cylinder:
            return s.origin + q.dot(a) * a + s.radius * radial(q, a);
        case SurfaceKind::Sphere: {
            const double n = q.norm();
            return s.origin + s.radius * (n > 0.0 ? Vec3(q / n) : any_perpendicular(a));
        }
        case SurfaceKind::Cone: {
            // g is the unit generatrix on the side of the axis where p lies, and p is projected
            // onto that line through the apex. With a 45-degree half-angle, axis z and q = (1, 0,
            // 0), g is (0.71, 0, 0.71) and the result is (0.5, 0, 0.5) from the apex.
            const Vec3 g = std::cos(s.half_angle) * a + std::sin(s.half_angle) * radial(q, a);
            return s.origin + q.dot(g) * g;
        }
        case SurfaceKind::Torus: {
            // c is a point of the tube's centre circle; the tube radius is then measured from c
            // towards p, or along the axis when p is c itself.
            const Vec3 c = s.origin + s.radius * radial(q, a);
            const Vec3 d = p - c;
            const double n = d.norm();
            return c + s.minor_radius * (n > 0.0 ? Vec3(d / n) : a);
        }
        case SurfaceKind::Facets:
            break;
    }
    return p;
}

FittedSurface triangle_surface(const Vec3& a, const Vec3& b, const Vec3& c) {
    FittedSurface s;
    s.kind = SurfaceKind::Plane;
    s.origin = a;
    const Vec3 n = (b - a).cross(c - a);
    s.axis = n.norm() > 0.0 ? Vec3(n.normalized()) : Vec3::UnitZ();
    return s;
}

Handle(Geom_Surface) make_surface(const FittedSurface& s, const Vec3& toward, const Vec3& pole, bool pole_is_axis) {
    const Vec3 a = s.axis.normalized();
    switch (s.kind) {
        case SurfaceKind::Plane:
            return new Geom_Plane(gp_Ax3(to_pnt(s.origin), dir(a), dir(any_perpendicular(a))));
        case SurfaceKind::Cylinder:
            return new Geom_CylindricalSurface(gp_Ax3(to_pnt(s.origin), dir(a), dir(radial(toward - s.origin, a))),
                                               s.radius);
        case SurfaceKind::Cone: {
            // The clamp keeps the reference radius positive when the centroid is level with the
            // apex or behind it.
            const double h = std::max((toward - s.origin).dot(a), 1e-9);
            return new Geom_ConicalSurface(
                gp_Ax3(to_pnt(s.origin + h * a), dir(a), dir(radial(toward - s.origin, a))), s.half_angle,
                h * std::tan(s.half_angle));
        }
        case SurfaceKind::Sphere: {
            // The region's direction becomes u = pi on the equator.
            const Vec3 d = (toward - s.origin).norm() > 0.0 ? Vec3((toward - s.origin).normalized()) : a;
            if (pole_is_axis && pole.norm() > 0.0) {
                const Vec3 z = pole.normalized();
                return new Geom_SphericalSurface(gp_Ax3(to_pnt(s.origin), dir(z), dir(any_perpendicular(z))), s.radius);
            }
            // Removing the part along d makes z perpendicular to -d, so the frame keeps -d exactly
            // as its x direction; a pole that is zero or parallel to d leaves nothing to
            // normalise.
            const Vec3 p = pole - pole.dot(d) * d;
            const Vec3 z = p.norm() > 1e-9 ? Vec3(p.normalized()) : any_perpendicular(d);
            return new Geom_SphericalSurface(gp_Ax3(to_pnt(s.origin), dir(z), dir(-d)), s.radius);
        }
        case SurfaceKind::Torus:
            return new Geom_ToroidalSurface(gp_Ax3(to_pnt(s.origin), dir(a), dir(radial(toward - s.origin, a))),
                                            std::abs(s.radius), s.minor_radius);
        case SurfaceKind::Facets:
            break;
    }
    // A null handle, so callers must test for it before using a Facets result.
    return {};
}

}  // namespace corvane
