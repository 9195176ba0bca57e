#pragma once
// The feature survey: how many recognisable features a freshly sewn solid
// holds, before the feature stage changes anything. Changes no geometry.

#include "core/json.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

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

}  // namespace corvane
