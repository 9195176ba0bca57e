#pragma once
// Wavefront OBJ reader: `v` and `f` records; every object and group ends up
// in one mesh. Handles polygons with more than three corners (ear clipping in
// the polygon's own plane, winding kept), negative (relative) indices,
// "v/vt/vn" corner forms, extra `v` components (w, colours) and lines
// continued with a trailing backslash. Other records are ignored.
//
// Throws MeshReadError naming the file and line for an unparsable vertex or
// an index out of range, and for a file beyond the limits of read_limits.h
// (line length, corners per polygon, vertex count).

#include "mesh/mesh.h"

#include <string>
#include <string_view>

namespace corvane {

Mesh read_obj(std::string_view data, const std::string& path);

// Splits a polygon (vertex indices into `vertices`) into n - 2 triangles with
// the polygon's winding: the mesh code's ear clipping (polygon_triangulation.h),
// a fan from the first corner where that finds no triangulation. A triangle
// is copied as it is; fewer than three corners give nothing.
void triangulate_obj_polygon(const std::vector<Vec3>& vertices, const std::vector<int>& polygon, std::vector<Tri>& out);

}  // namespace corvane
