#pragma once
// Feature-recognition stage: rebuilds recognised features of a reconstructed
// solid as exact cylinders, step by step behind an acceptance gate (validity
// and 1 % volume drift from the stage input).

#include "core/convert/convert_result.h"
#include "core/features/replacer.h"
#include "core/progress.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Refreshes `result` in place when any feature was accepted; appends notes.
// Failures of single steps become notes; failures of the refresh propagate.
void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress);

// The replacers the stage calls, in order. The defaults are the real ones;
// tests substitute their own to exercise the gate.
using HoleReplacer = std::function<ReplacerResult(const TopoDS_Shape& shape, double diag, double tol,
                                                  const FeatureProgressCb& progress)>;
struct FeatureSteps {
    HoleReplacer through_holes;
    HoleReplacer blind_holes;
};
FeatureSteps default_feature_steps();

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const FeatureSteps& steps);

// The feature steps on one shape. Returns (features accepted, resulting shape:
// the last accepted one, or `shape`). Notes go to `notes_out`. Throws only
// when the volume of `shape` cannot be measured.
std::pair<int, TopoDS_Shape> _recognize_single_shape(const TopoDS_Shape& shape, const Mesh& mesh, double tol,
                                                     const ProgressCb& progress, std::vector<std::string>& notes_out,
                                                     const FeatureSteps& steps = default_feature_steps());

}  // namespace corvane
