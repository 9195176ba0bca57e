#pragma once
// Whether a point lies on a cylinder's surface: within a band about the
// surface, and between two heights along the axis. The one test by which the
// hole and outer-cylinder rebuilders decide which faces, rings and edges lie
// on the cylinder they rebuild.
//
// Units: model units. The band's half-width is max(2·tol, share·r0), tol being
// the sewing tolerance; every comparison is strict.

#include "mesh/mesh.h"

namespace corvane {

// Share of the radius: through holes drop the faces within 1 % of the radius
// (at least twice the tolerance) of their wall; blind holes and outer
// cylinders take walls, rings and edges within 2 %. The two differ on the
// shared meshes, so both are kept.
inline constexpr double THROUGH_HOLE_BAND = 0.01;
inline constexpr double WALL_BAND = 0.02;

struct CylinderBand {
    Vec3 c0;             // a point on the axis; heights are measured from it
    Vec3 d0;             // unit axis direction (not normalised here)
    double r0 = 0.0;     // radius
    double width = 0.0;  // half-width of the band: max(2·tol, share·r0)

    CylinderBand(const Vec3& c0, const Vec3& d0, double r0, double tol, double share);

    // A point's height along d0 and whether its distance from the axis is
    // within `width` of r0.
    struct Reading {
        double axial;
        bool on_surface;
    };
    Reading read(const Vec3& p) const;

    // On the surface and lo < height < hi.
    bool holds(const Vec3& p, double lo, double hi) const;
};

}  // namespace corvane
