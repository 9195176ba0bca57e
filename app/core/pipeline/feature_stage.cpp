#include "core/pipeline/feature_stage.h"

#include "core/features/blind_holes.h"
#include "core/features/brep_walk.h"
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
#include <tuple>

namespace corvane {

namespace {

// Volume part of the acceptance gate: drift from the stage input within 1 %.
bool _ok_volume(const TopoDS_Shape& shape, double v0) {
    return std::abs(_shape_volume(shape) - v0) / std::max(std::abs(v0), 1e-9) <= 0.01;
}

// Whole acceptance gate; an error while judging counts as a rejection.
bool _accepted(const ReplacerResult& r, double v0) {
    if (r.count <= 0) return false;
    return holds_or_false([&] { return _is_valid_shape(r.shape) && _ok_volume(r.shape, v0); });
}

// Refresh of the result after at least one accepted feature.
void _update(ConvertResult& result, const TopoDS_Shape& shape) {
    result.shape = shape;
    result.solid_volume = _shape_volume(shape);
    result.cyl_faces = count_cylindrical_faces(shape);
    result.face_count = static_cast<long long>(iter_faces(shape).size());
    if (result.mesh_volume > 0.0)
        result.volume_delta_pct = (result.solid_volume - result.mesh_volume) / result.mesh_volume * 100.0;
}

FeatureProgressCb adapter(const ProgressCb& progress, const std::string& default_message) {
    return [progress, default_message](double p, const std::string& message) {
        if (progress) progress(static_cast<int>(p), message.empty() ? default_message : message);
    };
}

// Runs one hole step; on acceptance moves `current` and `applied` on.
// `failure_prefix` heads the note of a step that raised.
void run_hole_step(const HoleReplacer& replacer, const char* default_message, const char* failure_prefix,
                   TopoDS_Shape& current, int& applied, double diag, double tol, double v0,
                   const ProgressCb& progress, std::vector<std::string>& notes_out) {
    if (!replacer) return;
    ReplacerResult r;
    if (const auto failure = guarded([&] { r = replacer(current, diag, tol, adapter(progress, default_message)); })) {
        notes_out.push_back(std::string(failure_prefix) + ": " + failure->text);
        return;
    }
    if (_accepted(r, v0)) {
        current = r.shape;
        applied += r.count;
    }
    notes_out.insert(notes_out.end(), r.notes.begin(), r.notes.end());
}

}  // namespace

FeatureSteps default_feature_steps() {
    FeatureSteps steps;
    steps.through_holes = [](const TopoDS_Shape& s, double diag, double tol, const FeatureProgressCb& p) {
        return replace_circular_holes(s, diag, tol, p);
    };
    steps.blind_holes = [](const TopoDS_Shape& s, double diag, double tol, const FeatureProgressCb& p) {
        return replace_blind_holes(s, diag, tol, p);
    };
    return steps;
}

std::pair<int, TopoDS_Shape> _recognize_single_shape(const TopoDS_Shape& shape, const Mesh& mesh, double tol,
                                                     const ProgressCb& progress, std::vector<std::string>& notes_out,
                                                     const FeatureSteps& steps) {
    const double diag = mesh_diagonal(mesh);
    const double v0 = _shape_volume(shape);
    int applied = 0;
    TopoDS_Shape current = shape;

    run_hole_step(steps.through_holes, "圆孔特征识别…", "通孔识别跳过", current, applied, diag, tol, v0, progress,
                  notes_out);
    run_hole_step(steps.blind_holes, "盲孔特征识别…", "盲孔识别跳过", current, applied, diag, tol, v0, progress,
                  notes_out);

    // Cylinder regions on the mesh and outer cylinders come next, on the
    // current shape and against the same v0:
    //   regions = detect_cylinder_regions(mesh)   (failure: "区域检测跳过: " + message)
    //   if regions: replace_outer_cylinders(current, regions, tol, adapter(progress, "外圆柱特征识别…"))
    //   (failure: "外圆柱识别跳过: " + message; notes of a rejected step are dropped)

    return {applied, current};
}

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress) {
    _apply_feature_recognition(result, mesh, tol, progress, default_feature_steps());
}

void _apply_feature_recognition(ConvertResult& result, const Mesh& mesh, double tol, const ProgressCb& progress,
                                const FeatureSteps& steps) {
    std::vector<TopoDS_Solid> solids;
    for (TopExp_Explorer ex(result.shape, TopAbs_SOLID); ex.More(); ex.Next())
        solids.push_back(TopoDS::Solid(ex.Current()));

    if (solids.size() <= 1) {
        const auto [applied, shape] = _recognize_single_shape(result.shape, mesh, tol, progress, result.notes, steps);
        if (applied > 0) _update(result, shape);
        return;
    }

    const int n = static_cast<int>(solids.size());
    result.notes.push_back("检测到 " + std::to_string(n) + " 个实体，逐实体识别特征…");
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const TopoDS_Solid& solid = solids[static_cast<std::size_t>(i)];
        const ProgressCb per_solid = [&progress, i, n](int p, const std::string& m) {
            if (progress) progress(static_cast<int>(p * 0.9 / n + i * 90.0 / n), m);
        };
        int count = 0;
        TopoDS_Shape out = solid;
        if (guarded([&] {
                std::tie(count, out) = _recognize_single_shape(solid, mesh, tol, per_solid, result.notes, steps);
            })) {
            count = 0;
            out = solid;
        }
        total += count;
        builder.Add(compound, count > 0 && _is_valid_shape(out) ? out : TopoDS_Shape(solid));
    }
    if (total > 0) {
        result.notes.push_back("多实体识别完成，共重建 " + std::to_string(total) + " 个特征");
        _update(result, compound);
    }
}

}  // namespace corvane
