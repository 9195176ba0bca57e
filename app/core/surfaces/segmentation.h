#pragma once
// Segmentation of a closed, repaired triangle mesh into regions that each lie
// on one exact surface: plane, cylinder, cone, sphere or torus. Triangles that
// fit no primitive form `Facets` regions; each of their triangles becomes a
// planar face of its own in the solid.
//
// The segmentation only labels triangles and carries each region's fitted
// surface; it never moves a vertex and never changes adjacency: which regions
// meet, and where, is read from the mesh itself.
//
// Units: lengths in the unit of the mesh, angles in radians. Directions are
// unit vectors.

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

enum class SurfaceKind { Plane, Cylinder, Cone, Sphere, Torus, Facets };

// One exact surface. Which fields are used depends on `kind`:
// - Plane:    `origin` a point on the plane, `axis` its normal, pointing out of
//             the material (the side the region's triangles face).
// - Cylinder: `origin` a point on the axis, `axis` its direction (sign
//             arbitrary), `radius`.
// - Cone:     `origin` the apex, `axis` pointing from the apex into the
//             cone (the radius grows along it), `half_angle` in (0, pi/2).
// - Sphere:   `origin` the centre, `radius`.
// - Torus:    `origin` the centre, `axis` its direction (sign arbitrary),
//             `radius` the major radius (centre to the tube's centre circle),
//             `minor_radius` the tube's radius. A negative major radius is
//             the far sheet of a spindle torus (|radius| < minor_radius):
//             the meridian circle's centre lies beyond the axis, the lemon
//             shape of a domed head; the surface is the torus of |radius|.
// - Facets:   no surface; the region's triangles are planes of their own.
struct FittedSurface {
    SurfaceKind kind = SurfaceKind::Facets;
    Vec3 origin = Vec3::Zero();
    Vec3 axis = Vec3::UnitZ();
    double radius = 0.0;
    double minor_radius = 0.0;
    double half_angle = 0.0;
    double max_residual = 0.0;  // largest distance of a member vertex from the surface
    double rms_residual = 0.0;  // root mean square of those distances
};

// A surface of `kind` with the given parameters (see above) and no residuals.
inline FittedSurface fitted_surface(SurfaceKind kind, const Vec3& origin, const Vec3& axis, double radius = 0.0,
                                    double minor_radius = 0.0, double half_angle = 0.0) {
    FittedSurface s;
    s.kind = kind;
    s.origin = origin;
    s.axis = axis;
    s.radius = radius;
    s.minor_radius = minor_radius;
    s.half_angle = half_angle;
    return s;
}

struct SurfaceRegion {
    FittedSurface surface;
    std::vector<int> faces;  // triangle indices, ascending; edge-connected
};

struct Segmentation {
    std::vector<SurfaceRegion> regions;
    std::vector<int> region_of_face;  // per triangle, its region; every triangle in exactly one
    double noise = 0.0;               // measured noise level the acceptance used (model units)
};

}  // namespace corvane
