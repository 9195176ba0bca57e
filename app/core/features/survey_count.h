#pragma once
// Counting of true cylindrical faces in a shape (for the report after the
// feature stage). Raises nothing of its own; kernel errors propagate.

#include <TopoDS_Shape.hxx>

namespace corvane {

// Faces whose BRepAdaptor_Surface type is GeomAbs_Cylinder.
int count_cylindrical_faces(const TopoDS_Shape& shape);

}  // namespace corvane
