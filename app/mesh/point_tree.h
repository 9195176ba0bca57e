#pragma once
// k-d tree over a vertex array with fixed-radius queries (nanoflann). The
// tree refers to the array; the array must outlive it and stay unchanged.

#include "mesh/mesh.h"

#include <nanoflann.hpp>

#include <cstdint>
#include <vector>

namespace corvane {

// nanoflann view of a vertex array.
struct PointCloud {
    const std::vector<Vec3>& pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return pts[i][static_cast<int>(dim)]; }
    template <class BBox>
    bool kdtree_get_bbox(BBox&) const { return false; }
};

// Distances handed to result sets are squared.
using PointTree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<double, PointCloud, double, std::uint32_t>, PointCloud, 3, std::uint32_t>;

}  // namespace corvane
