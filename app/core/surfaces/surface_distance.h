#pragma once
// Distances and normals of the fitted surfaces (segmentation.h), and the
// tolerance a fitted surface is held to.
//
// Signed distance: positive on the side the surface's own normal points to
// (plane: along `axis`; cylinder, sphere, torus: away from the axis or
// centre; cone: away from the axis). Facets have no surface: distance 0.
// Lengths in the unit of the mesh. Constant time per point.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <functional>
#include <vector>

namespace corvane {

// Points of a patch with a normal estimate at each (unit, or zero where none
// is known), the input of every fit; with the patch's triangles (centre and
// unit normal each) for the check that they face the way the surface does,
// and the midpoints of its edges (each edge once), which lie on a surface
// only where the edge is a straight line of it (a cylinder's or cone's
// ruling).
struct FitSample {
    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    std::vector<Vec3> face_centres;
    std::vector<Vec3> face_normals;
    std::vector<Vec3> edge_midpoints;
};

// A test applied to a fitted surface (for example: does it hold a patch).
using SurfaceCheck = std::function<bool(const FittedSurface&)>;

double surface_distance(const FittedSurface& s, const Vec3& p);

// Unit normal of the surface at its point nearest `p`, pointing the way the
// signed distance grows. Zero where it is undefined (on a cylinder's axis,
// a sphere's centre, ...).
Vec3 surface_normal(const FittedSurface& s, const Vec3& p);

// Whether the chord from `a` to `b`, an edge of a triangle taken to lie on
// `s`, cuts deeper into the surface than a chord spanning 60 degrees of arc
// does (its midpoint further off than tan(15 degrees) / 2 of its length).
// No mesher leaves such chords on a surface it meshed: the triangle belongs
// to another face whose corners happen to lie on `s` (the flat top a domed
// head or a rounded box touches along a circle).
bool deep_chord(const FittedSurface& s, const Vec3& a, const Vec3& b);

// Sets max_residual and rms_residual of `s` from `points`.
void measure_residuals(FittedSurface& s, const std::vector<Vec3>& points);

// The radius a relative tolerance is taken of: the radius of a cylinder or
// sphere, the tube radius of a torus, the mean distance of `points` from a
// cone's axis, but at most the diagonal of the points' bounding box (so a
// nearly flat patch on a huge radius gets no huge tolerance); 0 for a plane
// or facets.
double characteristic_radius(const FittedSurface& s, const std::vector<Vec3>& points);

// Largest distance a vertex may lie from its surface:
// max(1 rounding step of `max_coordinate`, 1e-6 * radius, 4 * noise), the
// step being its float ulp or, for a text file whose coordinates were written
// with `digits` significant digits (float_rounding.h; 0: a float's all), one
// unit in the last digit when that is coarser.
// A vertex exported in single precision sits within 0.87 ulp of its exact
// place; on the truth meshes the vertices of true cylinders, cones, spheres
// and tori lie within 0.4 ulp of the refitted surface, while fits to
// free-form patches mostly leave 1 to 8 ulps.
double fit_tolerance(double max_coordinate, double radius, double noise, int digits = 0);

// Angle in radians that the surface normals at `points` spread over: twice
// the largest angle between one of them and their mean (pi when the mean
// vanishes, as round a closed band).
double normal_span(const FittedSurface& s, const std::vector<Vec3>& points);

// Number of parameters of a surface kind (plane 3, sphere 4, cylinder 5,
// cone 6, torus 7, facets 0).
int parameter_count(SurfaceKind kind);

}  // namespace corvane
