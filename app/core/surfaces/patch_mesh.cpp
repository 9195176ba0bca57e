/*
 * Precomputes per-triangle geometry and a compact vertex-to-triangle table, then uses them to
 * collect a patch's vertices and turn them into the sample the fitting code works on. The table
 * keeps all lists in one array, with vertex v's entries between two consecutive starts. A patch's
 * vertices are gathered first, then passed to the sampling step along with its triangles.
 */
#include "core/surfaces/patch_mesh.h"

#include <algorithm>

namespace corvane {

PatchMesh build_patch_mesh(const Mesh& mesh, const std::vector<int>& partner) {
    PatchMesh pm;
    // Only the addresses are kept, so mesh and partner must outlive the result.
    pm.mesh = &mesh;
    pm.partner = &partner;
    const std::size_t nf = mesh.face_count(), nv = mesh.vertex_count();
    pm.face_normal.assign(nf, Vec3::Zero());
    pm.face_centre.resize(nf);
    pm.face_area.assign(nf, 0.0);
    pm.vertex_face_start.assign(nv + 1, 0);
    for (const Vec3& v : mesh.vertices) pm.max_coordinate = std::max(pm.max_coordinate, v.cwiseAbs().maxCoeff());
    for (std::size_t f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        const Vec3 &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const Vec3 n = (b - a).cross(c - a);
        const double len = n.norm();
        if (len > 0.0) pm.face_normal[f] = n / len;
        pm.face_area[f] = 0.5 * len;
        pm.face_centre[f] = (a + b + c) / 3.0;
        // Counting one slot ahead lets the running sum below turn counts into starts: counts 2, 1,
        // 3 become 0, 2, 3, 6.
        for (int v : t) ++pm.vertex_face_start[v + 1];
    }
    for (std::size_t v = 0; v < nv; ++v) pm.vertex_face_start[v + 1] += pm.vertex_face_start[v];
    pm.vertex_faces.resize(pm.vertex_face_start[nv]);
    std::vector<int> fill(pm.vertex_face_start.begin(), pm.vertex_face_start.end() - 1);
    for (std::size_t f = 0; f < nf; ++f)
        for (int v : mesh.faces[f]) {
            // A triangle with a repeated index is listed once per vertex.
            if (fill[v] > pm.vertex_face_start[v] && pm.vertex_faces[fill[v] - 1] == static_cast<int>(f)) continue;
            pm.vertex_faces[fill[v]++] = static_cast<int>(f);
        }
    // Close the gaps a repeated index left: mark them with -1.
    for (std::size_t v = 0; v < nv; ++v)
        for (int k = fill[v]; k < pm.vertex_face_start[v + 1]; ++k) pm.vertex_faces[k] = -1;
    return pm;
}

// Vertices come out once each, in the order first met. `mark` needs an entry per mesh vertex, and
// `stamp` must be a value not yet in it; a new stamp per call saves clearing the array.
std::vector<int> patch_vertices(const PatchMesh& pm, const std::vector<int>& faces, std::vector<int>& mark, int stamp) {
    std::vector<int> out;
    out.reserve(faces.size() + 2);
    for (int f : faces)
        for (int v : pm.mesh->faces[f])
            if (mark[v] != stamp) {
                mark[v] = stamp;
                out.push_back(v);
            }
    return out;
}

// `inside` should be true for exactly the triangles in `faces`, since the two are used together to
// list shared edges once.
FitSample patch_sample(const PatchMesh& pm, const std::vector<int>& faces, const std::vector<int>& vertices,
                       const std::function<bool(int)>& inside) {
    FitSample s;
    s.points.reserve(vertices.size());
    s.normals.reserve(vertices.size());
    for (int v : vertices) {
        s.points.push_back(pm.mesh->vertices[v]);
        // Averages only the patch's own triangles, weighted by area, so a vertex on the patch's
        // rim is not tilted by the face beyond it.
        Vec3 n = Vec3::Zero();
        for (int k = pm.vertex_face_start[v]; k < pm.vertex_face_start[v + 1]; ++k) {
            const int f = pm.vertex_faces[k];
            if (f >= 0 && inside(f)) n += pm.face_area[f] * pm.face_normal[f];
        }
        const double len = n.norm();
        // A zero normal is stored when nothing contributes, keeping normals and points index for
        // index.
        s.normals.push_back(len > 0.0 ? Vec3(n / len) : Vec3::Zero());
    }
    s.face_centres.reserve(faces.size());
    s.face_normals.reserve(faces.size());
    s.edge_midpoints.reserve(2 * faces.size() + 2);
    for (int f : faces)
        for (int k = 0; k < 3; ++k) {
            const int g = pm.neighbour(3 * f + k);
            // An edge whose other triangle is outside the patch is kept, so rim edges count too.
            if (g >= 0 && g < f && inside(g)) continue;  // listed from g
            const Tri& t = pm.mesh->faces[f];
            s.edge_midpoints.push_back(0.5 * (pm.mesh->vertices[t[k]] + pm.mesh->vertices[t[(k + 1) % 3]]));
        }
    for (int f : faces) {
        // Centres and normals stay aligned with each other but can be fewer than `faces`.
        if (pm.face_normal[f].squaredNorm() == 0.0) continue;
        s.face_centres.push_back(pm.face_centre[f]);
        s.face_normals.push_back(pm.face_normal[f]);
    }
    return s;
}

}  // namespace corvane
