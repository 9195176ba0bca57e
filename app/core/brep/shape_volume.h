#pragma once
// The enclosed volume of a shape: the sum over its faces of the signed
// volume of the cone from one apex (the mean of the shape's vertices) over
// each. Faces on planes bounded by lines, conics and non-periodic B-splines
// are summed in closed form from the area their curves on the face enclose
// (most faces of a faceted or exact solid; linear in their edges and the
// B-splines' knot spans); the others by the kernel's integration over the
// face, shared out between the machine's cores (at most 8) from 16 such
// faces on. The faces' shares are summed in their order, so the result does
// not depend on the cores. For a closed shape the apex does not matter: the
// result agrees with the kernel's global properties to 1e-6 relative or
// better (to rounding on faceted solids), about five times faster on a
// faceted solid. For an open shell the value depends on the apex, as the
// kernel's does on its own.

#include <TopoDS_Shape.hxx>

namespace corvane {

// Volume with its sign (negative for an inside-out solid), in cubed model
// units. Errors the kernel raises (Standard_Failure) propagate.
double _shape_volume(const TopoDS_Shape& shape);

// While one is alive, _shape_volume of its shape itself (the same TShape,
// location and orientation), on any thread, returns the volume it was given
// instead of measuring again: for a caller that hands one unchanged shape to
// several steps that each measure it. The shape is held, so no other shape
// can come to share its TShape meanwhile; the caller must not modify it.
class KnownVolume {
public:
    KnownVolume(const TopoDS_Shape& shape, double volume);
    ~KnownVolume();
    KnownVolume(const KnownVolume&) = delete;
    KnownVolume& operator=(const KnownVolume&) = delete;

private:
    TopoDS_Shape shape_;
    double volume_;
    friend double _shape_volume(const TopoDS_Shape& shape);
};

}  // namespace corvane
