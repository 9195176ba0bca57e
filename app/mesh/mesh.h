#pragma once
// Triangle mesh: plain data. Vertex positions are doubles in the unit of the
// source file; triangles are triples of 0-based vertex indices. Nothing here
// owns more than the two arrays, so a copy is a deep copy.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstddef>
#include <vector>

namespace corvane {

using Vec3 = Eigen::Vector3d;
using Tri = std::array<int, 3>;
using Points3 = std::vector<Vec3>;  // N x 3 point set; empty = zero rows

struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Tri> faces;

    std::size_t vertex_count() const { return vertices.size(); }
    std::size_t face_count() const { return faces.size(); }
    bool empty() const { return faces.empty(); }
};

}  // namespace corvane
