/*
 * Turns a result into two views, a JSON object and Chinese text lines for the user; both only read
 * the fields, so each reflects the values held at the moment of the call.
 */
#include "core/convert/convert_result.h"

#include "core/text_format.h"

namespace corvane {

JsonMap ConvertResult::to_dict() const {
    JsonMap m = JsonMap::object();
    m["is_solid"] = is_solid;
    m["is_valid"] = is_valid;
    m["closed"] = closed;
    m["solid_count"] = solid_count;
    m["face_count"] = face_count;
    m["cyl_faces"] = cyl_faces;
    m["sew_tolerance"] = sew_tolerance;
    m["free_edges"] = free_edges;
    m["multiple_edges"] = multiple_edges;
    m["solid_volume"] = solid_volume;
    m["mesh_volume"] = mesh_volume;
    m["volume_delta_pct"] = volume_delta_pct;
    m["elapsed_s"] = elapsed_s;
    m["output_files"] = output_files;
    m["notes"] = notes;
    // A survey that is not an object, such as null, is replaced by an empty one, so this key
    // always holds an object.
    m["survey"] = survey.is_object() ? survey : JsonMap::object();
    if (exact_surfaces.is_object() && !exact_surfaces.empty()) m["exact_surfaces"] = exact_surfaces;
    return m;
}

std::vector<std::string> ConvertResult::summary_lines() const {
    std::vector<std::string> lines;
    if (is_solid) {
        std::string s = "✅ 已生成封闭 B-Rep 实体（" + std::to_string(face_count) + " 个面";
        if (cyl_faces != 0) s += "，含 " + std::to_string(cyl_faces) + " 个真圆柱面";
        lines.push_back(s + "）");
    } else {
        lines.push_back("⚠️ 未能完全闭合，已按面集/壳导出（STEP 仍可打开，但不是实体）");
    }
    lines.push_back("缝合容差: " + cformat("%.6g", sew_tolerance) + " · 耗时 " + cformat("%.1f", elapsed_s) + "s");
    std::string vol = "体积: " + cformat("%.4g", solid_volume);
    // A mesh volume of 0.0 means there is no reference to compare with, so the deviation is left
    // out; otherwise it is printed with its sign, 0.5 as +0.500%.
    if (mesh_volume != 0.0) vol += "（与网格偏差 " + cformat("%+.3f", volume_delta_pct) + "%）";
    lines.push_back(vol);
    if (!is_valid) lines.push_back("⚠️ BRepCheck 检测到几何瑕疵，多数 CAD 仍可正常打开编辑");
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
}

}  // namespace corvane
