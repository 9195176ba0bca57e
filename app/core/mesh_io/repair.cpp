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

    // Welding works on a new mesh: the caller's mesh is never touched.
    Mesh m = merge_vertices(mesh, true);
    rep.duplicate_vertices_merged = v0 - static_cast<long long>(m.vertex_count());

    rep.degenerate_faces_removed = keep_faces_in_place(m, nondegenerate_mask(m));
    rep.degenerate_faces_removed += keep_faces_in_place(m, unique_mask(m));
    remove_unreferenced_vertices_in_place(m);
    if (rep.degenerate_faces_removed > 0)
        rep.notes.push_back("移除了 " + count_text(rep.degenerate_faces_removed) + " 个退化/重复三角面");

    // One grouping and pairing serve every step and the stages after repair;
    // they are rebuilt only where a step changed the faces (all_edges_paired
    // on the pairing is the watertight test).
    EdgeGroups groups = group_half_edges(m);
    std::vector<int> partner = half_edge_partners(groups);
    auto regroup = [&] {
        groups = group_half_edges(m);
        partner = half_edge_partners(groups);
    };
    if (!all_edges_paired(partner)) {
        auto [fixed, count] = fix_t_junctions_paired(m, partner, std::nullopt, 3);
        if (count > 0) {
            m = std::move(fixed);
            regroup();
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
        if (m.face_count() != before) regroup();
    }

    try {
        const long long flipped = fix_normals(m, partner, &groups);
        // A flipped face renumbers its half-edges: the pairing follows
        // (fix_normals), the groups are built anew.
        if (flipped > 0) groups = group_half_edges(m);
        if (flipped > 0) {
            rep.normal_faces_fixed = flipped;
            rep.notes.push_back("修正了 " + count_text(flipped) + " 个三角面的法线朝向");
        }
    } catch (const std::exception&) {
        groups = group_half_edges(m);  // whatever the failed step left, the groups match the mesh
        rep.notes.push_back("法线方向自动统一失败，将依赖缝合阶段的方向修复");
    }

    // The clean-up keeps the faces in order and the vertices' order; when it
    // drops no face, the half-edges, their groups and the pairing stay.
    if (process_validating_in_place(m) > 0) regroup();
    fill_inspection(rep, m, partner);
    if (!rep.watertight)
        rep.notes.push_back("网格不封闭（" + count_text(rep.boundary_edges) +
                            " 条边界边），缝合阶段将尝试用更大容差闭合；建议先在网格工具里修复破面");
    out.mesh = std::move(m);
    out.groups = std::move(groups);
    out.partner = std::move(partner);
    return out;
}

}  // namespace corvane
