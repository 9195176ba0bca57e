#pragma once
// Segments a repaired mesh into regions on exact surfaces (segmentation.h).
//
// `partner` is a half-edge pairing of `mesh` (half-edge h = 3 * face + k, as
// in mesh/half_edges.h): per half-edge the half-edge of the neighbouring face
// across that edge, or a negative value where there is none. Regions grow
// only across paired half-edges, so a region never crosses an edge the
// pairing leaves open, and two regions meet only along paired edges.
//
// How:
// 1. The noise level of the vertices is measured (noise_level.h), and the
//    digits a text file's coordinates were written with (float_rounding.h);
//    every tolerance below is fit_tolerance of surface_distance.h: max(1
//    rounding step of the largest coordinate (its float ulp, or a unit in
//    its last written digit when coarser), 1e-6 of the surface's radius, 4
//    times the noise).
// 2. Planar regions are grown (grow_planes.h), then adjacent clusters are
//    merged bottom-up while their union lies on one primitive, simplest type
//    first (region_merging.h, fit_primitive.h). Clusters of fewer than three
//    triangles that are not established (seeds merged provisionally that no
//    neighbour confirmed) are then split back into their planar regions and
//    merged once more beside the clusters that stay: such a seed can pair a
//    triangle of a hole's wall with a sliver of the next face and so cut the
//    wall apart.
// 3. Each curved cluster is refitted in full on all its vertices (all
//    parameters, Levenberg-Marquardt) and the simplest type holding it is
//    kept when it has at least twice as many vertices as parameters and two
//    more, spans at least `min_span`, a cylinder or cone whose vertices lie
//    on two rings only has at least a fifth of its edges (and three) on it
//    (its rulings; a cylinder may instead go on from the tube of a torus
//    cluster beside it), a cone, sphere or torus has three or more vertices
//    inside it (all their triangles in the patch; a cone band between two
//    rims that goes at least a third of the way round its axis needs none):
//    a strip one triangle wide of a free-form face fits those to float
//    precision and leaves the face between its two rows of vertices; the
//    vertices fix the surface over the patch (at the foot of each
//    triangle's centre its position varies at most twice as much as one
//    vertex's; refine_fit.h, position_leverage); its curvature is
//    measurable (its points stray from their best plane by more than ten
//    times the tolerance), and, on a mesh without noise, the vertices inside
//    it lie on it within 1.5 times the spread their rounding and a kernel's
//    placing within 1e-6 of the radius give (root mean square;
//    float_rounding.h; a cylinder strip with fewer than three inside
//    vertices that goes less than 50 degrees round its axis: all its
//    vertices within twice that spread): a surface that only approximates a
//    free-form face within the tolerance misses them by more. A cluster that
//    fails drops the triangles at its worst vertices, keeps its largest
//    edge-connected part and tries again (three times at most). Of two
//    neighbouring curved regions that meet smoothly on tubes of nearly, not
//    exactly, the same radius, the smaller is a piece of a free-form face
//    and goes back to its triangles (free_form_pieces.h).
// 4. Planar clusters of three or more triangles, or whose vertices no curved
//    surface could hold, become Plane regions with the plane fitted to all
//    their vertices (normal out of the material). The triangles left
//    (pieces of one or two triangles) form Facets regions, one per
//    edge-connected group across edges where they bend by less than 40
//    degrees; a piece on its own stays a Plane region.
//
// Time about n log n in the triangles; every fit is linear in its points.
// The fits of candidate merges run on the machine's cores (region_merging.h).
// Deterministic: the same mesh and pairing give the same regions, in the same
// order (regions ordered by their smallest triangle index). Throws
// std::invalid_argument when `partner` does not have one entry per half-edge.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <optional>
#include <vector>

namespace corvane {

// Figures of one run, for benchmarks and notes.
struct SegmentStats {
    double noise_seconds = 0.0, planes_seconds = 0.0, merge_seconds = 0.0, accept_seconds = 0.0;
    long long planar_regions = 0;  // clusters after the planar growth
    long long clusters = 0;        // clusters after the merging
    long long fits = 0, checks = 0;  // unions fitted in full / measured against an established surface
    long long trimmed = 0;         // curved clusters that lost triangles before being accepted
    long long free_form_pieces = 0;  // accepted curved regions given up as pieces of a free-form face
    long long rounding_refusals = 0;  // fits refused: inside vertices (a narrow strip's: all) off by more than float rounding
    long long underdetermined_refusals = 0;  // fits refused: too few vertices inside, or vertices leaving the surface free
    int decimal_digits = 0;         // digits the coordinates were written with (0: a float's all)
};

struct SegmentOptions {
    std::optional<double> noise;          // the noise level to use instead of measuring it
    double min_span = 10.0 * M_PI / 180;  // least angle a curved region's normals spread over
    SegmentStats* stats = nullptr;        // filled in when given
    // Threads besides the caller that cost candidate merges (the regions are
    // the same for any number); by default one less than the machine has.
    std::optional<unsigned> helpers;
};

Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner);
Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner, const SegmentOptions& options);

}  // namespace corvane
