#pragma once
// The enclosed volume of a shape, as the kernel's global properties give it.

#include <TopoDS_Shape.hxx>

namespace corvane {

// Volume with its sign (negative for an inside-out solid), in cubed model
// units. Errors the kernel raises (Standard_Failure) propagate.
double _shape_volume(const TopoDS_Shape& shape);

}  // namespace corvane
