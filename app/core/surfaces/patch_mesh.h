#pragma once
// The per-triangle and per-vertex data the segmentation reads many times:
// triangle normals, centres and areas, and the triangles around each vertex.
// Built once in linear time.

#include "core/surfaces/surface_distance.h"
#include "mesh/mesh.h"

#include <functional>
#include <vector>

namespace corvane {

struct PatchMesh {
    const Mesh* mesh = nullptr;
    const std::vector<int>* partner = nullptr;  // half-edge pairing (mesh/half_edges.h)
    std::vector<Vec3> face_normal;              // unit; zero for a triangle without area
    std::vector<Vec3> face_centre;
    std::vector<double> face_area;
    std::vector<int> vertex_face_start;         // vertex count + 1 entries
    std::vector<int> vertex_faces;              // triangles around each vertex, ascending
    double max_coordinate = 0.0;                // largest |coordinate| of a vertex

    // Triangle across half-edge h, or -1 where the pairing leaves it open.
    int neighbour(int h) const {
        const int o = (*partner)[h];
        return o >= 0 ? o / 3 : -1;
    }
};

PatchMesh build_patch_mesh(const Mesh& mesh, const std::vector<int>& partner);

// The vertices of the triangles `faces`, each once, in first-seen order.
// `mark` must hold one entry per vertex, all different from `stamp`; the
// vertices collected are left marked with it.
std::vector<int> patch_vertices(const PatchMesh& pm, const std::vector<int>& faces, std::vector<int>& mark, int stamp);

// Points, normals (the area-weighted normal of the vertex's triangles that
// `inside` accepts) and triangles of a patch, as the fits take them.
FitSample patch_sample(const PatchMesh& pm, const std::vector<int>& faces, const std::vector<int>& vertices,
                       const std::function<bool(int)>& inside);

}  // namespace corvane
