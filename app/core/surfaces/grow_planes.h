#pragma once
// Planar regions grown across paired edges: the first clusters of the
// segmentation.
//
// Seeds are taken largest triangle first (ties by index), so a region's
// first plane is that of a well-shaped triangle. A region takes a neighbour
// across a paired edge when the neighbour faces the same way within 25
// degrees and its three vertices lie within `tolerance` of the region's
// plane; the plane is refitted to the region's vertices (least squares) each
// time the region has doubled. Triangles without area form regions of their
// own.
//
// n log n in the triangles (the sort of the seeds); the rest is linear.

#include "core/surfaces/patch_mesh.h"

#include <vector>

namespace corvane {

// Per triangle, its region (0, 1, ... in the order the seeds were taken).
std::vector<int> grow_planar_regions(const PatchMesh& pm, double tolerance);

}  // namespace corvane
