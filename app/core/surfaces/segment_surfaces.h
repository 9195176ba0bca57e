#pragma once
// Segments a repaired mesh into regions on exact surfaces (segmentation.h).
//
// `partner` is a half-edge pairing of `mesh` (half-edge h = 3 * face + k, as
// in mesh/half_edges.h): per half-edge the half-edge of the neighbouring face
// across that edge, or a negative value where there is none. Regions grow
// only across paired half-edges, so a region never crosses an edge the
// pairing leaves open, and two regions meet only along paired edges.
//
// Deterministic: the same mesh and pairing give the same regions, in the same
// order. Throws std::invalid_argument when `partner` does not have one entry
// per half-edge.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <vector>

namespace corvane {

Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner);

}  // namespace corvane
