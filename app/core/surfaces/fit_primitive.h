#pragma once
// Competition of the primitive types for one patch: plane, sphere, cylinder,
// cone and torus are tried in this order (fewest parameters first) and the
// first that holds the patch within its tolerance wins, so a patch that a
// cylinder holds is never called a cone or a torus, and a drafted wall that
// no cylinder holds is a cone.
//
// A surface holds a patch when
// - every point lies within fit_tolerance (surface_distance.h) of it, taken
//   with the surface's characteristic radius and the measured noise;
// - a curved surface has at least three points more than it has parameters
//   (one more, for a sphere none, when `require_support` is false; in
//   fit_simplest, for a cylinder none either then when the hint is a
//   cylinder: a seed along a band whose two rings were divided apart grows
//   by one triangle, one vertex, at a time);
// - every triangle's normal is within `max_normal_angle` of the surface
//   normal at its centre, all on the same side (outward or all inward), so a
//   flat cap whose corners sit on a cylinder's rim is not taken for it;
// - a cone's points all lie on one nappe (a point within the tolerance of
//   the apex, a drill point's tip, on both);
// - a torus' major radius is at least a tenth of its tube's, and a torus
//   whose tube is wider than the patch (the diagonal of the points' bounding
//   box) has a major radius at least 10 % away from the tube's (near the
//   axis of such a torus the surface is a barrel of radius |R - r|: a
//   cylinder or sphere bent to take triangles of the next face too);
// - a sphere (unless `require_support` is false) has its points on more than
//   two parallel planes: a band between two rings of vertices lies on a
//   sphere, a cylinder and a cone alike;
// - a torus (unless `require_support` is false) has its points in
//   `min_torus_places` (four) or more places of its meridian half-plane:
//   through three rings of vertices some torus always passes;
// - its radius (a torus: its tube's) is at most 50 times the patch's size
//   (the diagonal of the points' bounding box): flatter patches are planes
//   the tolerance missed, not measurable curvature.
// Points alone cannot tell a band whose vertices all lie on its two rim
// circles (a hole wall meshed without inner rings) from a sphere or torus
// through those circles: where a sphere holds the patch, a cylinder or cone
// that holds it too and holds as many of the patch's edge midpoints or more
// (its rulings lie on it, no straight edge lies on a sphere) wins instead.
// Cost: a few refits of each type tried, each linear in the points.

#include "core/surfaces/surface_distance.h"

#include <optional>

namespace corvane {

struct FitContext {
    double max_coordinate = 0.0;          // largest |coordinate| of the mesh
    double noise = 0.0;                   // measured noise level (noise_level.h)
    int decimal_digits = 0;               // digits of a text file's coordinates (float_rounding.h; 0: float)
    double max_normal_angle = 0.61;       // radians (35 degrees)
    int min_torus_places = 4;             // see holds_patch
};

// fit_tolerance (surface_distance.h) with the context's largest coordinate,
// noise and digits, for a surface of `radius` (0: the part of the tolerance
// that holds whatever the surface).
double fit_tolerance(const FitContext& ctx, double radius = 0.0);

// Tolerance of `s` on the points of `sample`.
double surface_tolerance(const FittedSurface& s, const FitSample& sample, const FitContext& ctx);

// The conditions above for a surface already fitted (residuals measured).
bool holds_patch(const FittedSurface& s, const FitSample& sample, const FitContext& ctx,
                 bool require_support = true);

// Same, for a surface fitted to other points: measures the largest distance
// of `sample`'s points from `s` and checks them and the triangles' normals.
// Returns that distance, or a negative value when the patch does not fit.
double distance_if_held(const FittedSurface& s, const FitSample& sample, const FitContext& ctx);

// Bits of a set of curved types, by kind_rank: 1 << kind_rank(kind).
using KindSet = unsigned;
inline KindSet kind_bit(SurfaceKind kind);

// A fit misses by far when its largest residual is over this many times its
// tolerance: no surface of its type holds the points then, nor any patch
// that holds them (up to the fits' reach).
constexpr double kFarMiss = 4.0;

// The simplest primitive that holds the patch, or std::nullopt. `hint` (a
// surface fitted earlier to part of the patch) is tried as an extra start
// for its own type. Types after `last` are not tried.
// When `relaxed_torus` is given and no type holds the patch, it receives
// what the same call with `min_torus_places` 3 would return if that is a
// torus (std::nullopt otherwise), from the same refits. `other_hint` (the
// surface of the patch's other part) is handed to the torus fit.
// `far_misses`, when given, names curved types not to try (they missed a
// part of this patch by far) and receives those that miss it by far (or,
// sphere, cylinder and cone, that no quadric comes near the points).
std::optional<FittedSurface> fit_simplest(const FitSample& sample, const FitContext& ctx,
                                          const FittedSurface* hint = nullptr,
                                          SurfaceKind last = SurfaceKind::Torus, bool require_support = true,
                                          std::optional<FittedSurface>* relaxed_torus = nullptr,
                                          const FittedSurface* other_hint = nullptr, KindSet* far_misses = nullptr);

// How many of the patch's edge midpoints lie on `s` within its tolerance
// (straight edges of the mesh that are rulings of a cylinder or cone).
int midpoints_on(const FittedSurface& s, const FitSample& sample, const FitContext& ctx);

// Distinct heights of the points along the axis of `s` (a cylinder or cone),
// told apart at ten times the tolerance: 2 for a band between two rings.
int axial_places(const FittedSurface& s, const std::vector<Vec3>& points, const FitContext& ctx);

// Order of the types in the competition (plane 0 ... torus 4, facets 5).
int kind_rank(SurfaceKind kind);

inline KindSet kind_bit(SurfaceKind kind) { return 1u << kind_rank(kind); }

}  // namespace corvane
