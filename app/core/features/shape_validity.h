#pragma once
// Volume and validity of rebuilt solids, and the second-chance healing of a
// rebuilt solid that failed the validity check.
//
// Units: model units (volume in cubed model units); nothing is scaled.
// Nothing here changes its arguments.

#include "core/brep/shape_volume.h"

#include <TopoDS_Shape.hxx>

#include <functional>

namespace corvane {

// _shape_volume lives with the other B-rep utilities (core/brep/shape_volume.h).

// BRepCheck_Analyzer validity; a kernel failure during the check gives false.
bool _is_valid_shape(const TopoDS_Shape& shape);

// Second chance for a rebuilt solid that failed the validity check: healing of
// the whole shape (ShapeFix_Shape, precision max(4*tol, 0.05)), then one solid
// per shell. Returns the first candidate that is valid and whose volume lies
// within max(0.008*|base_vol|, 1.0) of base_vol, or a null shape. Never
// throws. `is_valid` replaces the full BRepCheck_Analyzer test when given
// (callers that know the solid the shape was rebuilt from pass a cheaper one).
TopoDS_Shape _rescue_valid(const TopoDS_Shape& shape, double tol, double base_vol,
                           const std::function<bool(const TopoDS_Shape&)>& is_valid = {});

}  // namespace corvane
