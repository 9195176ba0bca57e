#pragma once
// Limits that keep the mesh readers bounded in time and memory on hostile
// files. Anything beyond them is refused with MeshReadError, never read on.

#include "core/errors.h"
#include "mesh/mesh.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

namespace corvane {

// Longest physical or continued line of an ASCII STL or OBJ file. Real lines
// are far shorter; an OBJ face at the corner limit below is well under 1 MB.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{8} << 20;

// Most corners of one OBJ polygon (or one ASCII STL facet). Ear clipping
// costs grow with the square of the corner count: at this limit one polygon
// takes about a third of a second.
constexpr std::size_t MAX_FACE_CORNERS = 4096;

// Vertex indices are ints: a mesh never holds more vertices than that.
constexpr std::size_t MAX_MESH_VERTICES = static_cast<std::size_t>(INT_MAX);

// Largest coordinate magnitude accepted. Beyond it, squared lengths and
// volumes overflow and the kernel's own notion of infinity (2e100) is near;
// no real part, in any unit, comes close.
constexpr double MAX_COORDINATE = 1e30;

// Throws MeshReadError naming `path` when a coordinate of `x` is NaN,
// infinite or beyond MAX_COORDINATE.
inline void check_coordinates(const Vec3& x, const std::string& path) {
    if (!x.allFinite()) throw MeshReadError("网格包含非有限坐标（NaN 或无穷大）: " + path);
    if (x.cwiseAbs().maxCoeff() > MAX_COORDINATE) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", MAX_COORDINATE);
        throw MeshReadError("网格坐标超出可处理的范围（绝对值大于 " + std::string(limit) + "）: " + path);
    }
}

}  // namespace corvane
