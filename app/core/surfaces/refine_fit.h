#pragma once
// Full refit of a curved surface's parameters to points: Levenberg-Marquardt
// (damped Gauss-Newton) on the signed distances of surface_distance.h, all
// parameters free (sphere: centre, radius; cylinder: axis direction and
// position, radius; cone: apex, axis direction, half-angle; torus: centre,
// axis direction, both radii). Works in coordinates centred on the points and
// scaled to their spread, so the result does not depend on where the part
// sits. Each iteration is linear in the number of points; at most
// `max_iterations` iterations, fewer when a fit that is still far from the
// points (root mean square distance above 1e-4 of their spread) stops
// improving (its cost falls by less than a fifth over five iterations).

#include "core/surfaces/segmentation.h"

#include <vector>

namespace corvane {

// Refines `s` in place from its current parameters and measures its
// residuals. Returns false (leaving `s` with its residuals measured) when the
// kind is not a curved one, there are fewer points than parameters, or the
// result degenerates (non-finite values, radius or half-angle out of range).
// Planes and facets are left as they are. Cone axes are oriented so that the
// points lie on the side the axis points to; cylinder and torus origins are
// moved to the foot of the points' centroid on the axis.
bool refine_fit(FittedSurface& s, const std::vector<Vec3>& points, int max_iterations = 40);

// How closely `points` fix the curved surface `s` fitted to them, at
// `probes` (points on `s`): the largest, over the probes, of the variance of
// the fitted surface's position there in units of the variance of one point
// (independent, equal errors along the normal, linearised at `s`), g^T (J^T
// J)^-1 g with J the derivatives of the points' distances by the surface's
// parameters and g the probe's; a point at a cone's apex pins the apex.
// Inside a patch of points spread over the surface it stays below 1 (about
// the parameter count over the points); where the points leave the surface
// free (all of them on two rows of a strip, which a family of surfaces
// holds) it grows without bound. 0 for planes, facets and no probes;
// infinity when the points do not fix the parameters at all. Linear in the
// points and probes.
double position_leverage(const FittedSurface& s, const std::vector<Vec3>& points, const std::vector<Vec3>& probes);

// While one is alive on a thread, refine_fit on that thread hands back what
// it computed before for the same start (every parameter the same, bit for
// bit) on the same points (the same vector, unchanged since) instead of
// computing it again: the result is the same either way. For a caller that
// fits one patch several times over with different acceptance rules. Not
// nestable; the points must outlive it unchanged.
class RefitMemo {
public:
    RefitMemo();
    ~RefitMemo();
    RefitMemo(const RefitMemo&) = delete;
    RefitMemo& operator=(const RefitMemo&) = delete;

    struct Entry {
        const std::vector<Vec3>* points;
        std::size_t count;  // with the first point: a guard against a new vector at the same address
        Vec3 first;
        int max_iterations;
        FittedSurface start, result;
        bool ok;
    };
    std::vector<Entry> entries;
};

}  // namespace corvane
