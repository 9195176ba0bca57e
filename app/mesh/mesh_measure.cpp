/*
 * Each measure is a direct pass over the faces that reads positions through their indices without
 * a range check, so every index must already lie inside the vertex array.
 */
#include "mesh/mesh_measure.h"

#include <limits>

namespace corvane {

double mesh_volume(const Mesh& mesh) {
    double six_v = 0.0;
    for (const Tri& f : mesh.faces) {
        const Vec3& a = mesh.vertices[f[0]];
        const Vec3& b = mesh.vertices[f[1]];
        const Vec3& c = mesh.vertices[f[2]];
        // Adds six times the signed volume of the tetrahedron from the origin to this face; on a
        // closed mesh the amounts outside the solid cancel.
        six_v += a.dot(b.cross(c));
    }
    return six_v / 6.0;
}

Vec3 mesh_extents(const Mesh& mesh) {
    if (mesh.faces.empty()) return Vec3::Zero();
    Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
    // Starting at opposite infinities lets the first vertex replace both bounds.
    Vec3 hi = -lo;
    for (const Tri& f : mesh.faces)
        for (int v : f) {
            lo = lo.cwiseMin(mesh.vertices[v]);
            hi = hi.cwiseMax(mesh.vertices[v]);
        }
    return hi - lo;
}

double mesh_diagonal(const Mesh& mesh) {
    const double d = mesh_extents(mesh).norm();
    return d == 0.0 ? 1.0 : d;
}

std::vector<Vec3> face_normals(const Mesh& mesh) {
    std::vector<Vec3> normals;
    normals.reserve(mesh.faces.size());
    for (const Tri& f : mesh.faces) {
        const Vec3& a = mesh.vertices[f[0]];
        Vec3 n = (mesh.vertices[f[1]] - a).cross(mesh.vertices[f[2]] - a);
        const double len = n.norm();
        normals.push_back(len > 0.0 ? Vec3(n / len) : Vec3::Zero());
    }
    return normals;
}

}  // namespace corvane
