#pragma once
// Bottom-up merging of adjacent clusters whose union still lies on one
// primitive (plane, sphere, cylinder, cone, torus), cheapest merge first.
//
// Every pair of clusters that share a paired edge is a candidate. Its cost is
// the rank of the simplest type holding the union (fit_primitive.h), then
// fewer of the pair's other neighbours that lie on that surface too (so of
// two ways to pair up rings, the one the next ring confirms goes first), then
// the union's largest residual over its tolerance; all merges that keep a
// plane come before those that make a sphere, and so on; a pair no type holds
// is no candidate. Pairs too small to determine any surface merge
// provisionally (on a plane, sphere, cylinder or cone), after all others:
// those whose fit more neighbours lie on first, then the smoothest. The
// cheapest candidate is merged, the merged cluster's candidates with its
// neighbours are costed again, and so on until no candidate is left (a
// priority queue with stale entries skipped).
//
// A cluster whose surface is well determined ("established": a curved
// surface on at least three times as many vertices as it has parameters
// spanning 10 degrees or more, or a plane on five or more vertices that do
// not lie on two lines) costs a union by measuring the other cluster against
// its surface only, unless the other is a curved cluster at least a quarter
// its size (two rings of a torus each fit a cone alone); its surface is
// refitted on all its vertices whenever its vertex count has doubled since
// the last fit. So a large region never refits for each small neighbour, and
// the work stays near n log n in the triangles. A pair whose union no type
// holds is fitted again only once either part has doubled, or, for a union
// of fewer than 30 vertices, once the two have gained two vertices between
// them (one, when either part is a cylinder). A type whose fit missed a
// union of two clusters by far (fit_primitive.h) is not fitted to a later
// union of the same two: it holds the earlier union's points, and misses
// them.
//
// Deterministic: ties are broken by cluster index. The pairs a merge makes
// (and the first pairs) are costed side by side on `runner`'s threads when
// one is given; costing only reads, so the merges are the same on any
// number of threads.

#include "core/batch_runner.h"
#include "core/surfaces/fit_primitive.h"
#include "core/surfaces/patch_mesh.h"

#include <vector>

namespace corvane {

struct MergedCluster {
    std::vector<int> faces;     // in the order merged
    std::vector<int> vertices;  // each once
    FittedSurface surface;      // plane or curved: the union's fit
    bool established = false;
};

struct MergeOutcome {
    std::vector<MergedCluster> clusters;  // one per final cluster
    std::vector<int> cluster_of_face;     // index into clusters
    long long fits = 0;                   // unions fitted in full
    long long checks = 0;                 // unions measured against an established surface
};

// `initial` labels each triangle with its first cluster (0..k-1, each
// cluster edge-connected), e.g. the planar regions of grow_planes.h. With
// `surfaces` (one per initial cluster), a cluster whose entry is a plane or
// a curved surface starts on it (residuals measured, as a MergedCluster's
// are); the others (kind Facets) start on their fitted plane.
MergeOutcome merge_clusters(const PatchMesh& pm, const std::vector<int>& initial, const FitContext& ctx,
                            const std::vector<FittedSurface>* surfaces = nullptr, BatchRunner* runner = nullptr);

// Whether points on a plane lie on two lines within `tolerance` (a
// degenerate conic), as the corners of a strip between two rulings of a
// cylinder or cone do; a planar patch of other points cannot be part of a
// curved primitive's mesh. Fewer than five points always do.
bool planar_points_on_two_lines(const std::vector<Vec3>& points, const FittedSurface& plane, double tolerance);

}  // namespace corvane
