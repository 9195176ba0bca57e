#pragma once
// Curved regions that are pieces of one free-form face.
//
// A part built of analytic faces meets a curved face smoothly with another
// curved face either on the same tube (a fillet's cylinder and the torus of
// its corner share their radius to the fit's precision) or on a clearly
// different one. A free-form face (a swept pipe, a variable blend) that the
// fits cut into pieces shows the third case: neighbouring pieces on tubes
// whose radii agree within a fifth but neither within 2e-4 of each other nor
// within ten times the larger of the two fits' largest residuals (on the
// cast truth parts: pipes of radius 3.00 +- 0.02 cut into tori and
// cylinders). So do neighbouring cylinders on one tube whose axes turn by a
// few degrees (at most 5) from one to the next: the pieces of a blend of
// constant radius along a curved edge (on the cast truth parts, radius 1,
// turning by 0.5 to 2 degrees); tubes mitred at a corner meet at larger
// angles. Such neighbours link into chains (a blend cut into many pieces);
// of each chain only the region with the most triangles stays (none when two
// have as many), the others are pieces: their triangles go back to facets.
//
// Two regions on one surface fitted twice, a little apart, are no pieces:
// the halves of a hole whose two arcs a mesh put on radii 1e-3 apart, axes
// parallel within a degree and a hundredth of the radius apart (spheres:
// centres that close; tori: also major radii). The pieces of a free-form
// face turn from one to the next.
//
// The tube of a cylinder or sphere is its radius, of a torus its minor
// radius; cones have none and are never pieces. Two regions meet smoothly
// where, at the midpoint of every edge they share, their surfaces' normals
// are within 30 degrees of each other (either orientation). Surfaces within
// 2e-5 rad of each other along their whole join are tangent by design (a
// pin's end rounded by a fillet almost as wide as the pin: a cylinder and a
// torus of a slightly smaller tube) and stay; the pieces of a free-form face
// meet at small angles, not at none.
//
// About linear in the triangles (each edge looked at once; the joins of
// regions on tubes are kept in an ordered map and judged once each, the
// chains joined by union-find).

#include "core/surfaces/patch_mesh.h"
#include "core/surfaces/segmentation.h"

#include <vector>

namespace corvane {

// One flag per region of `regions` (whose faces are triangles of pm.mesh):
// true for a curved region to give up as a piece of a free-form face.
std::vector<char> free_form_pieces(const PatchMesh& pm, const std::vector<SurfaceRegion>& regions);

}  // namespace corvane
