#pragma once
// Cylinder regions on the triangle mesh: smooth patches of the mesh (grown
// across shared edges whose normals turn by less than a threshold) that fit a
// full or partial circular cylinder. Works on the mesh, not on the solid.
//
// Units: every length is in the unit of the imported mesh; angles in degrees.
// Failures: nothing is thrown for geometric reasons; a region that does not
// fit is simply left out. A triangle whose vertex index lies outside the
// vertex array makes detection throw std::out_of_range.
//
// Cost: region growing is a union-find over the face adjacency (n log n in
// the triangles for the adjacency itself); each group is fitted once, twice
// when rescued, and the rescue's vote looks at no more than 599 pairs of
// normals whatever the group's size.

#include "mesh/mesh.h"

#include <cstdint>
#include <optional>
#include <utility>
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

// Regions ordered by their smallest triangle index. Triangles are grown into
// groups across shared edges whose unit normals have a dot product strictly
// above cos(normal_angle_deg); groups of fewer than min_tris triangles, and
// flat groups (mean unit normal longer than cos 10 degrees), are skipped. The
// axis is the eigenvector of the smallest eigenvalue of sum(n n^T) over the
// group's normals; a circle is fitted (Kasa, minimum-norm) to the group's
// distinct vertices projected on the plane across the axis, and the group is
// a cylinder when every vertex lies within max_res_ratio * r of the circle.
// A group that fails gets one more chance through
// _rescue_region_by_axis_vote. coverage_deg is 360 minus the widest empty
// sector of the vertices around the centre. Defaults are the ones
// every caller uses: join threshold 20 degrees (strict), at least 8 triangles,
// largest radial deviation 2 % of the radius.
std::vector<CylinderRegion> detect_cylinder_regions(const Mesh& mesh, double normal_angle_deg = 20.0,
                                                    int min_tris = 8, double max_res_ratio = 0.02);

// The same from the mesh's face adjacency and unit face normals already built
// (MeshConnectivity of this very mesh, mesh/mesh_connectivity.h).
std::vector<CylinderRegion> detect_cylinder_regions(const Mesh& mesh,
                                                    const std::vector<std::pair<int, int>>& adjacency,
                                                    const std::vector<Vec3>& normals, double normal_angle_deg = 20.0,
                                                    int min_tris = 8, double max_res_ratio = 0.02);

struct RegionRescue {
    Vec3 axis;                        // the winning cross product of the vote, unit length
    std::vector<std::int64_t> tris;   // triangles kept, in the order given
    std::vector<Vec3> points;         // positions of their distinct vertices, ascending vertex index
    Vec3 mean;                        // mean of those positions
};

// Second chance for a group whose direct fit failed because flat triangles
// tangent to the cylinder were grown into it. The axis comes from a vote over
// the cross products of sampled pairs of the group's normals (every pair when
// there are fewer than 600, otherwise every floor(N/300)-th pair of the
// row-major order; cross products shorter than 0.3 do not vote; votes are
// counted per cell of a 0.25 grid, snapped with halves to even). Then up to
// three passes fit the circle around that axis and keep the triangles whose
// three vertices lie within max(2 * max_res_ratio * r, 1e-4) of it
// (strictly). Nothing when no pair votes, when a fit gives no circle or when
// a pass keeps fewer than 6 triangles. The caller fits the returned set once
// more and decides. `tris` index `faces` and `normals` (unit normals, one per
// face); indices are not checked here.
std::optional<RegionRescue> _rescue_region_by_axis_vote(const std::vector<std::int64_t>& tris,
                                                        const std::vector<Tri>& faces,
                                                        const std::vector<Vec3>& vertices,
                                                        const std::vector<Vec3>& normals, double max_res_ratio);

}  // namespace corvane
