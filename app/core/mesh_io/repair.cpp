#include "core/mesh_io/repair.h"

#include "core/mesh_io/mesh_import.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_holes.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_normals.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::string count_text(long long n) { return std::to_string(n); }

}  // namespace

RepairOutput repair_mesh(const Mesh& mesh, bool fill_holes_on) {
    RepairOutput out;
    MeshReport& rep = out.report;
    const long long v0 = static_cast<long long>(mesh.vertex_count());
    const long long f0 = static_cast<long long>(mesh.face_count());

    // Welding works on a new mesh: the caller's mesh is never touched.
    Mesh m = merge_vertices(mesh, true);
    rep.duplicate_vertices_merged = v0 - static_cast<long long>(m.vertex_count());

    m = keep_faces(m, nondegenerate_mask(m));
    m = keep_faces(m, unique_mask(m));
    m = remove_unreferenced_vertices(m);
    rep.degenerate_faces_removed = f0 - static_cast<long long>(m.face_count());
    if (rep.degenerate_faces_removed > 0)
        rep.notes.push_back("移除了 " + count_text(rep.degenerate_faces_removed) + " 个退化/重复三角面");

    // One pairing serves every step; it is rebuilt only where a step changed
    // the faces (all_edges_paired on it is the watertight test).
    std::vector<int> partner = half_edge_partners(m);
    if (!all_edges_paired(partner)) {
        auto [fixed, count] = fix_t_junctions_paired(m, partner, std::nullopt, 3);
        if (count > 0) {
            m = std::move(fixed);
            partner = half_edge_partners(m);
            rep.t_junctions_fixed = count;
            rep.notes.push_back("修复了 " + count_text(count) + " 处 T 型接头（角落细缝的根源）");
        }
    }

    if (fill_holes_on && !all_edges_paired(partner)) {
        const std::size_t before = m.face_count();
        try {
            if (fill_holes(m, partner, &rep.holes_filled)) rep.notes.push_back("自动补上了简单边界孔洞");
        } catch (const std::exception&) {
            rep.notes.push_back("存在复杂破洞，无法自动补齐");
        }
        if (m.face_count() != before) partner = half_edge_partners(m);
    }

    try {
        const long long flipped = fix_normals(m, partner);
        if (flipped > 0) {
            rep.normal_faces_fixed = flipped;
            rep.notes.push_back("修正了 " + count_text(flipped) + " 个三角面的法线朝向");
        }
    } catch (const std::exception&) {
        rep.notes.push_back("法线方向自动统一失败，将依赖缝合阶段的方向修复");
    }

    const std::size_t faces_before = m.face_count();
    m = process_validating(m);
    // The clean-up keeps the faces in order; when it drops none, their
    // half-edges (and so the pairing) are the same.
    if (m.face_count() != faces_before) partner = half_edge_partners(m);
    fill_inspection(rep, m, partner);
    if (!rep.watertight)
        rep.notes.push_back("网格不封闭（" + count_text(rep.boundary_edges) +
                            " 条边界边），缝合阶段将尝试用更大容差闭合；建议先在网格工具里修复破面");
    out.mesh = std::move(m);
    return out;
}

}  // namespace corvane
