/*
 * Evaluates the signed distance and normal of a fitted surface at a point, switching on its kind,
 * and builds the patch measures on those two: residuals, chord depth and normal spread. Axial
 * kinds first split the point into a height and a radial part. Only measure_residuals writes to
 * the surface it is given.
 */
#include "core/surfaces/surface_distance.h"

#include "core/surfaces/float_rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Offset of p from the axis line: height along the axis and the radial part.
void axial_split(const FittedSurface& s, const Vec3& p, double& h, Vec3& radial) {
    // The split needs a unit axis; otherwise h is scaled and the radial part keeps an axial
    // component.
    const Vec3 w = p - s.origin;
    h = w.dot(s.axis);
    radial = w - h * s.axis;
}

}  // namespace

double surface_distance(const FittedSurface& s, const Vec3& p) {
    double h;
    Vec3 q;
    switch (s.kind) {
        case SurfaceKind::Plane:
            return (p - s.origin).dot(s.axis);
        case SurfaceKind::Sphere:
            return (p - s.origin).norm() - s.radius;
        case SurfaceKind::Cylinder:
            axial_split(s, p, h, q);
            return q.norm() - s.radius;
        case SurfaceKind::Cone:
            axial_split(s, p, h, q);
            // In the half-plane through the axis this projects (|q|, h) onto the slanted line's
            // normal: at 45 degrees, |q| = 2 and h = 1 give 0.707.
            return q.norm() * std::cos(s.half_angle) - h * std::sin(s.half_angle);
        case SurfaceKind::Torus: {
            axial_split(s, p, h, q);
            // A negative radius adds to the axis distance, which measures from the circle centre
            // beyond the axis: radius -1 and tube 3 put the equator at |q| = 2.
            const double rho = q.norm() - s.radius;
            return std::sqrt(rho * rho + h * h) - s.minor_radius;
        }
        case SurfaceKind::Facets:
            break;
    }
    return 0.0;
}

bool deep_chord(const FittedSurface& s, const Vec3& a, const Vec3& b) {
    // An arc t has sagitta over chord tan(t / 4) / 2, about 0.134 at 60 degrees; a 90-degree chord
    // gives 0.207 and counts as deep.
    static const double limit = 0.5 * std::tan(M_PI / 12);
    return std::abs(surface_distance(s, 0.5 * (a + b))) > limit * (b - a).norm();
}

Vec3 surface_normal(const FittedSurface& s, const Vec3& p) {
    double h;
    Vec3 q;
    switch (s.kind) {
        case SurfaceKind::Plane:
            return s.axis;
        case SurfaceKind::Sphere: {
            const Vec3 d = p - s.origin;
            const double n = d.norm();
            return n > 0.0 ? Vec3(d / n) : Vec3::Zero();
        }
        case SurfaceKind::Cylinder: {
            axial_split(s, p, h, q);
            const double n = q.norm();
            return n > 0.0 ? Vec3(q / n) : Vec3::Zero();
        }
        case SurfaceKind::Cone: {
            axial_split(s, p, h, q);
            const double n = q.norm();
            if (n <= 0.0) return Vec3::Zero();
            return (q / n) * std::cos(s.half_angle) - s.axis * std::sin(s.half_angle);
        }
        case SurfaceKind::Torus: {
            axial_split(s, p, h, q);
            const double n = q.norm();
            if (n <= 0.0) return Vec3::Zero();
            // With a negative radius the centre falls on the far side of the axis, matching the
            // sign used in surface_distance.
            const Vec3 centre = s.origin + (q / n) * s.radius;  // nearest point of the tube's centre circle
            const Vec3 d = p - centre;
            const double dn = d.norm();
            return dn > 0.0 ? Vec3(d / dn) : Vec3::Zero();
        }
        case SurfaceKind::Facets:
            break;
    }
    return Vec3::Zero();
}

void measure_residuals(FittedSurface& s, const std::vector<Vec3>& points) {
    double mx = 0.0, sum = 0.0;
    for (const Vec3& p : points) {
        const double d = std::abs(surface_distance(s, p));
        mx = std::max(mx, d);
        sum += d * d;
    }
    s.max_residual = mx;
    s.rms_residual = points.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(points.size()));
}

double characteristic_radius(const FittedSurface& s, const std::vector<Vec3>& points) {
    double r = 0.0;
    switch (s.kind) {
        case SurfaceKind::Cylinder:
        case SurfaceKind::Sphere:
            r = s.radius;
            break;
        case SurfaceKind::Torus:
            r = s.minor_radius;
            break;
        case SurfaceKind::Cone: {
            // A cone has no radius without points to average, whereas the other curved kinds
            // return theirs uncapped.
            if (points.empty()) return 0.0;
            double sum = 0.0;
            for (const Vec3& p : points) {
                const Vec3 w = p - s.origin;
                sum += (w - w.dot(s.axis) * s.axis).norm();
            }
            r = sum / static_cast<double>(points.size());
            break;
        }
        default:
            return 0.0;
    }
    // A nearly flat patch on a huge radius is held to its own size.
    if (points.empty()) return r;
    Vec3 lo = points.front(), hi = points.front();
    for (const Vec3& p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    // Radius 1000 on a patch 5 across gives 5, so the relative tolerance is 5e-6 instead of 1e-3.
    return std::min(r, (hi - lo).norm());
}

double fit_tolerance(double max_coordinate, double radius, double noise, int digits) {
    return std::max({rounding_step(max_coordinate, digits), 1e-6 * std::abs(radius), 4.0 * noise});
}

double normal_span(const FittedSurface& s, const std::vector<Vec3>& points) {
    if (points.empty()) return 0.0;
    Vec3 mean = Vec3::Zero();
    std::vector<Vec3> normals;
    normals.reserve(points.size());
    for (const Vec3& p : points) {
        normals.push_back(surface_normal(s, p));
        mean += normals.back();
    }
    const double len = mean.norm();
    // The mean is still a sum here, hence the limit scaled by the count; normals that are all
    // undefined also end up here.
    if (len < 1e-9 * static_cast<double>(points.size())) return M_PI;
    mean /= len;
    double worst = 0.0;
    // Zero normals are skipped because their dot product of 0 would read as 90 degrees; the clamp
    // keeps rounding past 1 from making acos return NaN.
    for (const Vec3& n : normals)
        if (n.squaredNorm() > 0.0) worst = std::max(worst, std::acos(std::clamp(n.dot(mean), -1.0, 1.0)));
    return std::min(M_PI, 2.0 * worst);
}

// Counts degrees of freedom, not stored fields: a direction counts two, and sliding a cylinder's
// origin along its axis changes nothing, so its line takes four and its radius one.
int parameter_count(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::Plane: return 3;
        case SurfaceKind::Sphere: return 4;
        case SurfaceKind::Cylinder: return 5;
        case SurfaceKind::Cone: return 6;
        case SurfaceKind::Torus: return 7;
        case SurfaceKind::Facets: return 0;
    }
    return 0;
}

}  // namespace corvane
