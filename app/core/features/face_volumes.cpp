#include "core/features/face_volumes.h"

#include <BRepBndLib.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <Bnd_Box.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <cmath>

namespace corvane {

namespace {
// Relative to the sum of the faces' volumes in magnitude: rounding of a sum
// of 10^5 terms stays near 1e-11 of it, and the Gauss rules of planar and
// cylindrical faces far below 1e-9.
constexpr double RELATIVE_ERROR = 1e-7;
}  // namespace

gp_Pnt FaceVolumes::apex_for(const TopoDS_Shape& shape) {
    Bnd_Box box;
    BRepBndLib::Add(shape, box, false);
    if (box.IsVoid()) return gp_Pnt(0, 0, 0);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return gp_Pnt(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.5 * (z0 + z1));
}

double FaceVolumes::face_volume(const TopoDS_Shape& shape) {
    if (const double* known = faces_.Seek(shape)) return *known;
    const TopoDS_Face& face = TopoDS::Face(shape);
    BRepGProp_Face surface(face);
    BRepGProp_Vinert cone;
    cone.SetLocation(apex_);
    if (face.NbChildren() == 0) {
        cone.Perform(surface);
    } else {
        BRepGProp_Domain domain(face);
        cone.Perform(surface, domain);
    }
    return *faces_.Bound(shape, cone.Mass());
}

FaceVolumes::Estimate FaceVolumes::estimate(const TopoDS_Shape& shape) {
    Estimate out;
    double magnitude = 0.0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopAbs_Orientation o = ex.Current().Orientation();
        if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) continue;  // as the volume leaves them out
        const double v = face_volume(ex.Current());
        out.volume += v;
        magnitude += std::abs(v);
    }
    out.error = RELATIVE_ERROR * magnitude + 1e-12;
    return out;
}

}  // namespace corvane
