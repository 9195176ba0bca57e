#pragma once
// Volume of a solid as the sum of its faces' signed cone volumes about one
// fixed apex, each face object measured once: solids rebuilt from one another
// share most faces, so measuring one more costs what its new faces cost plus
// a sum over its faces.
//
// The sum differs from _shape_volume (which takes its apex from the shape's
// vertices) by rounding and by the integration error of curved faces, both
// far below `error`: callers that must decide exactly as _shape_volume would
// use the estimate only when the decision is the same anywhere within the
// error, and measure the shape in full otherwise.
//
// Units: cubed model units. Errors the kernel raises propagate.

#include <NCollection_DataMap.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>

namespace corvane {

class FaceVolumes {
public:
    explicit FaceVolumes(const gp_Pnt& apex) : apex_(apex) {}

    struct Estimate {
        double volume = 0.0;  // signed, as _shape_volume
        double error = 0.0;   // bound on |volume - _shape_volume(shape)|
    };
    // Every face of `shape` (TopExp_Explorer order, as oriented in `shape`).
    Estimate estimate(const TopoDS_Shape& shape);

    // A point to measure the solids rebuilt from `shape` about: the centre of
    // its bounding box (the origin for an empty shape).
    static gp_Pnt apex_for(const TopoDS_Shape& shape);

private:
    double face_volume(const TopoDS_Shape& face);

    gp_Pnt apex_;
    // Keyed by face with its orientation (IsEqual), not IsSame.
    struct OrientedHasher {
        static int HashCode(const TopoDS_Shape& s, int upper) {  // in 1..upper
            return (TopTools_ShapeMapHasher::HashCode(s, upper) - 1 + static_cast<int>(s.Orientation())) % upper + 1;
        }
        static bool IsEqual(const TopoDS_Shape& a, const TopoDS_Shape& b) { return a.IsEqual(b); }
    };
    NCollection_DataMap<TopoDS_Shape, double, OrientedHasher> faces_;
};

}  // namespace corvane
