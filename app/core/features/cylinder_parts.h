#pragma once
// The exact cylinder pieces that replace a faceted hole: lateral face and
// circle edges of a primitive cylinder.
//
// Units: model units; nothing is scaled.

#include "mesh/mesh.h"

#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>

#include <vector>

namespace corvane {

struct CylinderParts {
    TopoDS_Face lateral;               // as the primitive made it (normal away from the axis)
    std::vector<TopoDS_Edge> circles;  // the lateral face's own circle edges (normally 2)
};

// Lateral face and circle edges of a primitive cylinder on (base, direction)
// with the given radius and height. Throws std::runtime_error
// ("原语圆柱缺少侧面", "圆柱侧面圆边不足"); the kernel may raise Standard_Failure.
CylinderParts _cylinder_parts(const Vec3& base, const Vec3& direction, double radius, double height);

}  // namespace corvane
