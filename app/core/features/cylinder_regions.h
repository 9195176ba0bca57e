#pragma once
// Cylinder regions on the triangle mesh: smooth patches of the mesh (grown
// across shared edges whose normals turn by less than a threshold) that fit a
// full or partial circular cylinder. Works on the mesh, not on the solid.
//
// Units: every length is in the unit of the imported mesh; angles in degrees.
// Failures: nothing is thrown for geometric reasons; a region that does not
// fit is simply left out.

#include "mesh/mesh.h"

#include <cstdint>
#include <vector>

namespace corvane {

struct CylinderRegion {
    std::vector<std::int64_t> tris;  // mesh triangle indices of the region, ascending
    Vec3 axis;                       // unit axis direction; its sign is whatever the solver gave
    Vec3 center;                     // fitted circle centre: on the axis, in the plane through the
                                     // centroid of the region's vertices (half the region's height)
    double radius;                   // fitted radius, model units
    double coverage_deg;             // angular extent around the axis, 0..360 degrees
    double height;                   // extent of the region's vertices along the axis, model units
};

// Regions ordered by their smallest triangle index. Defaults are the ones
// every caller uses: join threshold 20 degrees (strict), at least 8 triangles,
// largest radial deviation 2 % of the radius.
std::vector<CylinderRegion> detect_cylinder_regions(const Mesh& mesh, double normal_angle_deg = 20.0,
                                                    int min_tris = 8, double max_res_ratio = 0.02);

}  // namespace corvane
