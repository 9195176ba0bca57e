#pragma once
// The feature survey: how many recognisable features a freshly sewn solid
// holds, before the feature stage changes anything. Changes no geometry.

#include "core/features/shared_detections.h"
#include "core/json.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

#include <cstddef>

namespace corvane {

// Counts, as a map with the keys in this order:
//   inner_rings       inner circle loops (hole mouths) on the planar faces
//                     of `shape` (outer rims are not counted);
//   through_holes     through-hole pairs formed from the loops;
//   blind_candidates  max(inner_rings - 2 * through_holes, 0), an upper
//                     estimate of the blind holes;
//   cylinder_regions  cylinder regions of `mesh` (default detection).
// The loops and pairs come from the very detection and pairing the hole
// replacers use, with the same arguments (`diag`: the mesh's bounding-box
// diagonal, 1.0 when that is 0). `tol` (the sewing tolerance) enters no
// count. A failing region detection makes cylinder_regions 0; failures of
// loop detection or pairing (Standard_Failure and others) reach the caller.
JsonMap survey_features(const TopoDS_Shape& shape, const Mesh& mesh, double diag, double tol);

// The same counts from detections already made: the loops and pairs of the
// shape and the number of cylinder regions of the mesh. Never throws.
JsonMap survey_features(const HoleLoops& holes, std::size_t cylinder_regions);

}  // namespace corvane
