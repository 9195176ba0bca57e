#pragma once
// The feature survey run before the feature stage: counts of through holes,
// blind-hole candidates and cylinder regions of a freshly sewn solid.

#include "core/json.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

namespace corvane {

// Returns the survey map of survey_features (inner_rings, through_holes,
// blind_candidates, cylinder_regions, in this order); a null map would mean
// that no survey is available. May throw; the pipeline swallows its failures
// and keeps an empty map.
JsonMap run_feature_survey(const TopoDS_Shape& shape, const Mesh& mesh, double diag, double tol);

}  // namespace corvane
