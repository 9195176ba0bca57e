#include "core/pipeline/feature_stage.h"

#include "core/features/blind_holes.h"
#include "core/features/outer_cylinders.h"
#include "core/brep/brep_walk.h"
#include "core/brep/shape_volume.h"
#include "core/features/shape_validity.h"
#include "core/features/survey_count.h"
#include "core/features/through_holes.h"
#include "core/kernel_guard.h"
#include "mesh/mesh_measure.h"

#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace corvane {

namespace {

// Volume part of the acceptance gate: drift from the stage input within 1 %.
bool _ok_volume(const TopoDS_Shape& shape, double v0) {
    // The drift is relative to v0, with a floor of 1e-9 against division by zero. For v0 = 2000, a
    // volume of 1985 gives 0.0075 and passes, while 1975 gives 0.0125 and fails.
    return std::abs(_shape_volume(shape) - v0) / std::max(std::abs(v0), 1e-9) <= 0.01;
}

std::size_t solid_count_of(const TopoDS_Shape& shape) { return _explore_kind(shape, TopAbs_SOLID).size(); }

// Whole acceptance gate: valid, within the volume drift, and still as many
// solids as the shape it replaces (a valid shell with a volume is no solid).
// An error while judging counts as a rejection.
bool _accepted(const ReplacerResult& r, double v0, const TopoDS_Shape& before) {
    // A step that rebuilt nothing is turned down before any of the costlier shape checks.
    if (r.count <= 0) return false;
    return holds_or_false([&] {
        // The tests run from left to right and stop at the first that fails. checked_valid spares
        // a second validity check when the replacer has already made one.
        return solid_count_of(r.shape) == solid_count_of(before) && (r.checked_valid || _is_valid_shape(r.shape)) &&
               _ok_volume(r.shape, v0);
    });
}

// Refresh of the result after at least one accepted feature.
void _update(ConvertResult& result, const TopoDS_Shape& shape) {
    // The shape is replaced first and every derived figure is then measured again from the new
    // one, so they agree with each other. Without a positive mesh volume the old volume_delta_pct
    // stays; a solid of 1010 against a mesh of 1000 gives +1.0.
    result.shape = shape;
    result.solid_volume = _shape_volume(shape);
    result.cyl_faces = count_cylindrical_faces(shape);
    result.face_count = static_cast<long long>(iter_faces(shape).size());
    if (result.mesh_volume > 0.0)
        result.volume_delta_pct = (result.solid_volume - result.mesh_volume) / result.mesh_volume * 100.0;
}

// Shares of one solid's progress: through holes, blind holes, then the
// outer cylinders.
constexpr double THROUGH_END = 40.0, BLIND_END = 60.0;

// Runs one replacer step against `current`; on acceptance moves `current` and
// `applied` on. `failure_prefix` heads the note of a step that raised; the
// notes of a rejected step are kept only when `keep_rejected_notes`.
void run_step(const std::function<ReplacerResult(const TopoDS_Shape&)>& step, const char* failure_prefix,
              bool keep_rejected_notes, TopoDS_Shape& current, int& applied, double v0,
              std::vector<std::string>& notes_out) {
    // Filled inside the guard, so a replacer that throws leaves current and applied untouched and
    // the next step starts from the same shape.
    ReplacerResult r;
    if (const auto failure = guarded([&] { r = step(current); })) {
        notes_out.push_back(std::string(failure_prefix) + ": " + failure->text);
        return;
    }
    // Solids are compared with current, the shape this step started from, but the volume with v0,
    // the input of the whole sequence. Small losses of several accepted steps therefore cannot add
    // up beyond 1 %.
    const bool accepted = _accepted(r, v0, current);
    if (accepted) {
        current = r.shape;
        applied += r.count;
    }
    // Hole steps pass true, so their notes appear even when their shape was refused; the outer
    // cylinder step passes false and reports only accepted work.
    if (accepted || keep_rejected_notes) notes_out.insert(notes_out.end(), r.notes.begin(), r.notes.end());
}

void run_hole_step(const HoleReplacer& replacer, const char* default_message, const char* failure_prefix,
                   TopoDS_Shape& current, int& applied, double diag, double tol, double v0,
                   const ProgressCb& step_share, std::vector<std::string>& notes_out) {
    if (!replacer) return;
    // Binds the size, tolerance and progress arguments so that run_step can treat hole replacers
    // and the outer cylinder replacer alike.
    run_step([&](const TopoDS_Shape& s) { return replacer(s, diag, tol, with_default_message(step_share, default_message)); },
             failure_prefix, true, current, applied, v0, notes_out);
}

// The steps on one shape. `regions`, when given, holds the detection of an
// earlier solid of the same mesh (filled here on first use); the detection
// depends on the mesh alone, so every solid gets the same outcome.
std::pair<int, TopoDS_Shape> recognize(const TopoDS_Shape& shape, const Mesh& mesh, double tol,
                                       const ProgressCb& progress, std::vector<std::string>& notes_out,
                                       const FeatureSteps& steps, std::optional<RegionOutcome>& regions) {
    const double diag = mesh_diagonal(mesh);
    const double v0 = _shape_volume(shape);
    // Each step measures the shape it starts from, which is this one until
    // a step is accepted.
    const KnownVolume known(shape, v0);
    int applied = 0;
    TopoDS_Shape current = shape;

    run_hole_step(steps.through_holes, "圆孔特征识别…", "通孔识别跳过", current, applied, diag, tol, v0,
                  progress_share(progress, 0.0, THROUGH_END), notes_out);
    run_hole_step(steps.blind_holes, "盲孔特征识别…", "盲孔识别跳过", current, applied, diag, tol, v0,
                  progress_share(progress, THROUGH_END, BLIND_END), notes_out);

    if (!regions)
        regions = detect_regions_guarded(steps.cylinder_regions ? [&] { return steps.cylinder_regions(mesh); }
                                                                : std::function<std::vector<CylinderRegion>()>());
    if (regions->failure_note) notes_out.push_back(*regions->failure_note);

    if (steps.outer_cylinders && !regions->regions.empty()) {
        const ProgressCb outer_progress = with_default_message(progress_share(progress, BLIND_END, 100.0), "外圆柱特征识别…");
        run_step([&](const TopoDS_Shape& s) { return steps.outer_cylinders(s, regions->regions, tol, outer_progress); },
                 "外圆柱识别跳过", false, current, applied, v0, notes_out);
    }
    return {applied, current};
}

}  // namespace

// The lambdas keep the pointer known itself, so the loops must outlive the returned steps; null
// means the hole steps have no loops from earlier.
FeatureSteps default_feature_steps(const HoleLoops* known) {
    FeatureSteps steps;
    steps.through_holes = [known](const TopoDS_Shape& s, double diag, double tol, const ProgressCb& p) {
        return replace_circular_holes(s, diag, tol, p, known);
    };
    steps.blind_holes = [known](const TopoDS_Shape& s, double diag, double tol, const ProgressCb& p) {
        return replace_blind_holes(s, diag, tol, p, known);
    };
    steps.cylinder_regions = [](const Mesh& mesh) { return detect_cylinder_regions(mesh); };
    steps.outer_cylinders = [](const TopoDS_Shape& s, const std::vector<CylinderRegion>& regions, double tol,
                               const ProgressCb& p) { return replace_outer_cylinders(s, regions, tol, p); };
    return steps;
}

std::pair<int, TopoDS_Shape> _recognize_single_shape(const TopoDS_Shape& shape, const Mesh& mesh, double tol,
                                                     const ProgressCb& progress, std::vector<std::string>& notes_out,
                                                     const FeatureSteps& steps) {
    // Starts empty, so each call of this function runs its own detection on the mesh.
    std::optional<RegionOutcome> regions;
    return recognize(shape, mesh, tol, progress, notes_out, steps, regions);
}

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress) {
    _apply_feature_recognition(result, mesh, tol, progress, default_feature_steps());
}

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const SharedDetections& shared) {
    // The pointer refers into shared, which outlives the steps because they are used only during
    // this call.
    _apply_feature_recognition(result, mesh, tol, progress,
                               default_feature_steps(shared.holes ? &*shared.holes : nullptr), shared.regions);
}

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const FeatureSteps& steps, std::optional<RegionOutcome> regions) {
    std::vector<TopoDS_Solid> solids;
    for (TopExp_Explorer ex(result.shape, TopAbs_SOLID); ex.More(); ex.Next())
        solids.push_back(TopoDS::Solid(ex.Current()));

    // Also covers a shape without any solid, which is then handled whole instead of being skipped.
    if (solids.size() <= 1) {
        const auto [applied, shape] = recognize(result.shape, mesh, tol, progress, result.notes, steps, regions);
        if (applied > 0) _update(result, shape);
        return;
    }

    const int n = static_cast<int>(solids.size());
    result.notes.push_back("检测到 " + std::to_string(n) + " 个实体，逐实体识别特征…");
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    int total = 0;
    // `regions`: detected once, for every solid
    for (int i = 0; i < n; ++i) {
        const TopoDS_Solid& solid = solids[static_cast<std::size_t>(i)];
        // Solid 1 of 4, counted from 0, gets the range 25 to 50, within which recognize spreads
        // its own 0 to 100.
        const ProgressCb per_solid = progress_share(progress, 100.0 * i / n, 100.0 * (i + 1) / n);
        int count = 0;
        TopoDS_Shape out = solid;
        // Keeps a failure in one solid from stopping the others. Notes already written for that
        // solid stay, since they go straight into result.notes.
        if (guarded([&] {
                std::tie(count, out) = recognize(solid, mesh, tol, per_solid, result.notes, steps, regions);
            })) {
            // Both values are reset together, so a failed solid adds nothing to the total and
            // enters the compound as it came in.
            count = 0;
            out = solid;
        }
        total += count;
        // Each input solid puts exactly one shape into the compound, in the order of the explorer.
        // The explicit TopoDS_Shape gives both branches of the choice the same type.
        builder.Add(compound, count > 0 && _is_valid_shape(out) ? out : TopoDS_Shape(solid));
    }
    // With nothing rebuilt the compound is dropped and result.shape stays the original object,
    // with its figures unchanged.
    if (total > 0) {
        result.notes.push_back("多实体识别完成，共重建 " + std::to_string(total) + " 个特征");
        _update(result, compound);
    }
}

}  // namespace corvane
