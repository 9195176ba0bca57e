#pragma once
// Feature-recognition stage: rebuilds recognised features of a reconstructed
// solid as exact cylinders, step by step behind an acceptance gate (validity
// and 1 % volume drift from the stage input). The steps, in order: through
// holes, blind holes, cylinder regions on the mesh, outer cylinders.

#include "core/convert/convert_result.h"
#include "core/features/cylinder_regions.h"
#include "core/features/replacer.h"
#include "core/features/shared_detections.h"
#include "core/progress.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// A step is accepted when it rebuilt something, its shape is valid, holds as
// many solids as the shape before it, and its volume lies within 1 % of the
// stage input's.
//
// Progress: 0..100 of the stage. One solid: through holes 0..40, blind holes
// 40..60, outer cylinders 60..100 (each replacer's own 0..100 spread over its
// share, an empty message replaced by the step's own). With n solids, solid i takes [100 i / n, 100 (i + 1) / n].
//
// Refreshes `result` in place when any feature was accepted; appends notes.
// Failures of single steps become notes; failures of the refresh propagate.
void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress);

// The replacers the stage calls, in order. The defaults are the real ones;
// tests substitute their own to exercise the gate.
// An empty step is left out: no call, no note.
using HoleReplacer = std::function<ReplacerResult(const TopoDS_Shape& shape, double diag, double tol,
                                                  const ProgressCb& progress)>;
using RegionDetector = std::function<std::vector<CylinderRegion>(const Mesh& mesh)>;
using OuterReplacer = std::function<ReplacerResult(const TopoDS_Shape& shape, const std::vector<CylinderRegion>& regions,
                                                   double tol, const ProgressCb& progress)>;
struct FeatureSteps {
    HoleReplacer through_holes;
    HoleReplacer blind_holes;
    RegionDetector cylinder_regions;  // on the whole mesh, whichever solid is at hand
    OuterReplacer outer_cylinders;    // runs only when regions were found
};
// `known`: the loops of the conversion's sewn shape, used by the hole steps
// whenever they work on that very shape (shared_detections.h).
FeatureSteps default_feature_steps(const HoleLoops* known = nullptr);

// `regions`, when given, is the detection on `mesh` already made (the
// survey's); otherwise steps.cylinder_regions runs once for every solid.
void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const FeatureSteps& steps, std::optional<RegionOutcome> regions = std::nullopt);

// The default steps with the conversion's detections (shared_detections.h).
void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const SharedDetections& shared);

// The feature steps on one shape. Returns (features accepted, resulting shape:
// the last accepted one, or `shape`). Notes go to `notes_out`. Throws only
// when the volume of `shape` cannot be measured. The regions are detected on
// the whole mesh; with several solids the stage detects them once and hands
// every solid the same list (and the same failure note).
std::pair<int, TopoDS_Shape> _recognize_single_shape(const TopoDS_Shape& shape, const Mesh& mesh, double tol,
                                                     const ProgressCb& progress, std::vector<std::string>& notes_out,
                                                     const FeatureSteps& steps = default_feature_steps());

}  // namespace corvane
