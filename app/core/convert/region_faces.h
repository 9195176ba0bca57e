#pragma once
// B-rep faces from coplanar regions (mesh/coplanar_faces.h): one planar face
// per region, on vertices and edges shared between faces, one closed shell per
// connected part of the mesh.
//
// Each face lies on its seed triangle's plane (the plane a face built from
// that triangle alone would have, so merging the triangles afterwards in the
// kernel gives the same surfaces). Each chain becomes one straight edge
// between its end vertices, used forward by one face and reversed by the
// other; its 2-D curves on both planes are stored with it. Face tolerance is
// the larger of Precision::Confusion and the region's largest off-plane
// distance, and edges and vertices are raised to at least the tolerance of the
// faces they bound. All lengths in the unit of the mesh.
//
// The mesh must be the closed, consistently wound 2-manifold the regions were
// computed from. Failures of the kernel propagate (Standard_Failure).

#include "mesh/coplanar_faces.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

#include <utility>
#include <vector>

namespace corvane {

// A shell when the mesh has one part, else a compound of shells, in the order
// of the parts' first triangles.
TopoDS_Shape build_region_shells(const Mesh& mesh, const CoplanarFaces& regions);
// The same with the mesh's face adjacency already built (face_adjacency).
TopoDS_Shape build_region_shells(const Mesh& mesh, const CoplanarFaces& regions,
                                 const std::vector<std::pair<int, int>>& adjacency);

}  // namespace corvane
