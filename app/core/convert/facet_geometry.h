#pragma once
// The two pieces of geometry every planar face built from a mesh is made of:
// the plane through a triangle and the straight edge between two vertices.
// Both face builders (one face per triangle, one face per coplanar region)
// use these, so that their faces agree to the last bit.

#include <BRep_Builder.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>

namespace corvane {

// Plane through a, b and c, located at a, normal (b - a) x (c - a).
// Raises Standard_ConstructionError when the three points are collinear.
gp_Pln triangle_plane(const gp_Pnt& a, const gp_Pnt& b, const gp_Pnt& c);

// Straight edge from vertex `a` (at `pa`) to vertex `b` (at `pb`) on a line
// parametrised by length, tolerance Precision::Confusion(). Built directly
// rather than through BRepBuilderAPI_MakeEdge, which refuses two vertices
// closer than 1e-7 (it takes the line for a closed curve): repair keeps such
// edges where their triangles are not degenerate, and the sewing ladder or
// the validity check judges them later. Raises Standard_ConstructionError
// when pa and pb coincide.
TopoDS_Edge segment_edge(const BRep_Builder& bb, const TopoDS_Vertex& a, const TopoDS_Vertex& b, const gp_Pnt& pa,
                         const gp_Pnt& pb);

}  // namespace corvane
