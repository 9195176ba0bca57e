#include "core/pipeline/pipeline.h"

#include "core/brep/shape_volume.h"
#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/errors.h"
#include "core/file_kinds.h"
#include "core/file_util.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/mesh_io/simplify.h"
#include "core/pipeline/exact_stage.h"
#include "core/pipeline/feature_stage.h"
#include "core/features/survey.h"
#include "mesh/mesh_connectivity.h"
#include "mesh/mesh_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace corvane {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

JsonMap run_conversion(const std::string& input_path, const std::string& output_path, const std::string& mode,
                       std::optional<long long> simplify_target_faces, bool feature_recognition,
                       const ProgressCb& progress, LengthUnit unit) {
    return run_conversion(
        input_path, output_path, mode, [&](const Mesh&) { return simplify_target_faces; }, feature_recognition,
        progress, unit);
}

JsonMap run_conversion(const std::string& input_path, const std::string& output_path, const std::string& mode,
                       const SimplifyTargetFn& target_of, bool feature_recognition, const ProgressCb& progress,
                       LengthUnit unit) {
    std::string fmt = lower_extension(output_path);
    if (!fmt.empty() && fmt[0] == '.') fmt.erase(0, 1);
    const std::string format = output_format(output_path);
    if (format.empty())
        throw InputError("输出格式不支持: " + fmt + "（支持 " + joined_extensions(output_extensions()) + "）");
    // Refuse an output that cannot be written before the work, not after it.
    check_output_path(output_path);
    if (same_file(input_path, output_path))
        throw OutputError("输出文件不能是输入文件本身: " + output_path);

    const auto t0 = std::chrono::steady_clock::now();
    // One scale for the whole run: import and repair up to 12, reconstruction
    // up to 60 (95 without features), features up to 95, export 96, done 100.
    const ProgressCb run_progress = monotonic_progress(progress);
    auto report = [&](int pct, const std::string& msg = "") {
        if (run_progress) run_progress(pct, msg);
    };

    // Import and repair.
    report(2, "导入网格…");
    const Mesh imported = load_mesh(input_path);
    const std::optional<long long> simplify_target_faces = target_of ? target_of(imported) : std::nullopt;
    const MeshReport input_report = inspect(imported, fs::path(input_path).filename().string());
    report(8, "修复网格（焊接顶点/去退化面/T型接头/补洞/统一法线）…");
    RepairOutput repaired = repair_mesh(imported);
    Mesh work = std::move(repaired.mesh);
    EdgeGroups groups = std::move(repaired.groups);
    std::vector<int> partner = std::move(repaired.partner);

    // Optional simplification.
    JsonMap simplify_info = JsonMap::object();
    simplify_info["reduced"] = false;
    if (simplify_target_faces && *simplify_target_faces != 0 &&
        *simplify_target_faces < static_cast<long long>(work.face_count())) {
        report(10, "减面: " + std::to_string(work.face_count()) + " → " + std::to_string(*simplify_target_faces) +
                       " 三角面…");
        SimplifyOutput s = simplify_mesh(work, *simplify_target_faces);
        work = std::move(s.mesh);
        simplify_info = std::move(s.info);
        groups = group_half_edges(work);  // the faces changed
        partner = half_edge_partners(groups);
    }
    // Repair drops degenerate triangles: a file of nothing else has no mesh
    // left to rebuild, and an empty output must never pass for a result.
    if (work.faces.empty()) throw InputError("文件中没有可用的三角网格: " + fs::path(input_path).filename().string());
    const bool reduced = simplify_info.value("reduced", false);
    report(12, reduced ? "构建 B-Rep 面（已减面）…" : "构建 B-Rep 面…");

    // Reconstruction: with feature recognition, the exact solid first; the
    // faceted one when it is not tried or does not pass.
    // A decimated mesh has lost the rings that tell one surface from another
    // (a band of two circles fits a cylinder, a cone, a sphere and a torus
    // alike): it keeps the faceted reconstruction.
    // The connectivity of the mesh every later stage works on, built once;
    // the face normals only for the cylinder regions of the feature stage.
    const MeshConnectivity topo =
        mesh_connectivity(work, std::move(groups), std::move(partner), feature_recognition);
    ExactAttempt exact;
    if (feature_recognition && !reduced)
        exact = try_exact_reconstruction(work, topo.pairing, mode, progress_share(run_progress, 12, 20));
    else if (feature_recognition)
        exact.note = "减面后的网格已失去区分曲面类型的环线，未尝试精确曲面重建";
    const ProgressCb reconstruction =
        progress_share(run_progress, feature_recognition ? 20 : 12, feature_recognition ? 60 : 95);
    const bool exact_built = exact.result.has_value();
    ConvertResult result = exact_built ? std::move(*exact.result) : mesh_to_solid(work, topo, mode, reconstruction);
    if (!exact.note.empty()) result.notes.push_back(exact.note);

    // Survey and feature recognition, for solids only.
    // The survey and the stage share one detection of the loops on the
    // sewn shape and of the cylinder regions on the mesh.
    if (feature_recognition && result.is_solid) {
        // The exact build measured its solid already; the stage measures the
        // shape it starts from again otherwise.
        std::optional<KnownVolume> measured;
        if (exact_built) measured.emplace(result.shape, result.solid_volume);
        SharedDetections found;
        found.regions = detect_regions_guarded(
            [&] { return detect_cylinder_regions(work, topo.adjacency, topo.normals); });
        try {
            const double diag = mesh_diagonal(work);
            found.holes = find_hole_loops(result.shape, diag);
            const JsonMap survey = survey_features(*found.holes, found.regions->regions.size());
            result.survey = survey;
            result.notes.insert(result.notes.begin(),
                                "特征扫描: " + std::to_string(survey.value("through_holes", 0LL)) + " 个通孔、" +
                                    std::to_string(survey.value("blind_candidates", 0LL)) + " 个盲孔候选、" +
                                    std::to_string(survey.value("cylinder_regions", 0LL)) + " 个外圆柱区域");
        } catch (...) {
            found.holes.reset();
            result.survey = JsonMap::object();
        }
        _apply_feature_recognition(result, work, result.sew_tolerance, progress_share(run_progress, 60, 95), found);
    }

    // Export.
    report(96, "导出 " + upper(fmt) + "…");
    const ExportSettings export_settings{unit, fs::path(input_path).stem().string(),
                                         fs::path(input_path).filename().string()};
    if (format == "step")
        export_step(result.shape, output_path, export_settings);
    else
        export_iges(result.shape, output_path, export_settings);
    result.output_files = {output_path};
    report(100, "完成");

    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<std::string> summary = repaired.report.notes;
    for (auto& line : result.summary_lines()) summary.push_back(std::move(line));

    JsonMap rep = JsonMap::object();
    rep["input"] = input_report.to_dict();
    rep["repair"] = repaired.report.to_dict();
    rep["simplify"] = simplify_info;
    rep["convert"] = result.to_dict();
    rep["survey"] = result.survey.is_object() ? result.survey : JsonMap::object();
    rep["summary_lines"] = summary;
    rep["total_elapsed_s"] = std::nearbyint(total * 100.0) / 100.0;
    rep["output"] = fs::path(output_path).lexically_normal().string();
    return rep;
}

std::string report_json_text(const JsonMap& report) {
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string save_report(const JsonMap& report, const std::string& json_path) {
    write_file_atomically(json_path, report_json_text(report));
    return json_path;
}

}  // namespace corvane
