/*
 * Turns a path into a checked triangle mesh and measures meshes for the report. load_mesh picks a
 * reader by extension, then refuses a result without triangles or with a bad coordinate at a
 * triangle corner. Inspection always ends in the fill_inspection that takes a pairing: the shorter
 * overload builds the pairing for it, and inspect starts from a fresh record.
 */
#include "core/mesh_io/mesh_import.h"

#include "core/errors.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/mapped_file.h"
#include "core/file_kinds.h"
#include "core/mesh_io/obj_reader.h"
#include "core/mesh_io/read_limits.h"
#include "core/mesh_io/stl_reader.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane {

namespace {

// 1.23456 becomes 12345.6, then 12346, then 1.2346.
double round4(double x) { return std::nearbyint(x * 1e4) / 1e4; }

}  // namespace

Mesh load_mesh(const std::string& path) {
    const fs::path p(path);
    const std::string ext = p.extension().string();
    const std::string ext_l = lower_extension(path);
    // A file called just ".stl" has an empty extension here and is refused, although is_mesh_path
    // accepts it.
    if (std::find(mesh_extensions().begin(), mesh_extensions().end(), ext_l) == mesh_extensions().end())
        throw InputError("不支持的格式: " + ext + "（支持 STL / OBJ）");

    Mesh mesh;
    {
        // The mapping lasts only for this block, so a reader must not leave views into it in the
        // mesh.
        const MappedFile file(path);
        mesh = ext_l == ".stl" ? read_stl(file.data(), path) : read_obj(file.data(), path);
    }

    if (mesh.faces.empty()) throw InputError("文件中没有可用的三角网格: " + p.filename().string());
    for (const Tri& f : mesh.faces)
        for (int v : f) check_coordinates(mesh.vertices[v], path);
    return mesh;
}

long long boundary_edge_count(const Mesh& mesh) {
    return count_boundary_edges(mesh);
}

void fill_inspection(MeshReport& r, const Mesh& mesh) { fill_inspection(r, mesh, half_edge_partners(mesh)); }

void fill_inspection(MeshReport& r, const Mesh& mesh, const std::vector<int>& partner) {
    // Has to stay ahead of the first assignment, or a throw would leave the record half filled.
    check_pairing_shape(mesh, partner, "fill_inspection");
    r.vertices = static_cast<long long>(mesh.vertex_count());
    r.faces = static_cast<long long>(mesh.face_count());
    const EdgeSummary edges = summarize_edges(mesh, partner);
    r.watertight = edges.watertight;
    r.winding_consistent = edges.winding_consistent;
    r.boundary_edges = edges.boundary_edges;
    // guarded returns a value on failure, so the branch is taken when the count raised.
    if (guarded([&] { r.bodies = body_count(mesh); })) r.bodies = 1;
    r.volume = 0.0;
    if (r.watertight && guarded([&] { r.volume = mesh_volume(mesh); })) r.volume = 0.0;
    const Vec3 ext = mesh_extents(mesh);
    r.size = {round4(ext.x()), round4(ext.y()), round4(ext.z())};
}

MeshReport inspect(const Mesh& mesh, const std::string& file_name) {
    MeshReport r;
    r.file_name = file_name;
    fill_inspection(r, mesh);
    return r;
}

}  // namespace corvane
