/*
 * Walks the faces of a shape and counts those lying on a cylindrical surface, once for each time
 * the explorer meets them.
 */
#include "core/features/survey_count.h"

#include <BRepAdaptor_Surface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

namespace corvane {

int count_cylindrical_faces(const TopoDS_Shape& shape) {
    int n = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
        if (BRepAdaptor_Surface(TopoDS::Face(ex.Current())).GetType() == GeomAbs_Cylinder) ++n;
    return n;
}

}  // namespace corvane
