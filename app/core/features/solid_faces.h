#pragma once
// A solid as a one-by-one feature pass holds it between features: its faces
// in iter_faces order, with the lookups the next feature asks for (the face
// holding a wire, whether a face or wire belongs to the solid, the faces near
// a region of space), made once per accepted solid instead of once per
// question.
//
// Face boxes are boxes of the faces' vertices. They are kept in a FaceBoxIndex
// shared by a solid and the solids rebuilt from it: faces a feature leaves
// alone are the same objects, so their boxes are computed once per pass.
//
// Units: model units. Wires and faces are matched with IsSame (same shape and
// location, orientation ignored). Errors the kernel raises while walking the
// shape (Standard_Failure) propagate.

#include "core/features/circle_fit.h"
#include "core/features/face_volumes.h"

#include <Bnd_Box.hxx>
#include <NCollection_DataMap.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Bounding boxes of the faces' vertices, computed once per face object.
class FaceBoxIndex {
public:
    const Bnd_Box& box(const TopoDS_Face& face);

private:
    NCollection_DataMap<TopoDS_Shape, Bnd_Box, TopTools_ShapeMapHasher> boxes_;
};

// Axis-aligned box holding every point whose axial coordinate (p - c0).d0
// lies in [a0, a1] and whose distance from the axis is at most `radius`,
// enlarged by a small margin for rounding. d0 must be a unit vector.
Bnd_Box _cylinder_window(const Vec3& c0, const Vec3& d0, double radius, double a0, double a1);

class SolidFaces {
public:
    // Indexes `shape`, with a box index of its own.
    explicit SolidFaces(const TopoDS_Shape& shape);
    // Indexes `shape`, sharing `boxes` (which must only ever have seen faces
    // of shapes `shape` was rebuilt from, or of `shape`).
    SolidFaces(const TopoDS_Shape& shape, std::shared_ptr<FaceBoxIndex> boxes);

    // The same box index for a solid rebuilt from this one. `rebuilt_sound`:
    // its shells are known to pass BRepCheck_Shell (a valid solid's do).
    SolidFaces successor(const TopoDS_Shape& rebuilt, bool rebuilt_sound) const;

    const TopoDS_Shape& shape() const { return shape_; }
    // iter_faces(shape()).
    const std::vector<TopoDS_Face>& faces() const { return faces_; }

    // Index of the first face having a wire IsSame `wire`, or -1 (as
    // _find_face_index_with_wire on shape()).
    int face_with_wire(const TopoDS_Wire& wire) const;
    bool has_face(const TopoDS_Shape& face) const { return face_index_.IsBound(face); }
    bool has_wire(const TopoDS_Shape& wire) const { return wire_face_.IsBound(wire); }

    // Indices, ascending, of the faces whose vertex box meets `window`. A face
    // left out has no vertex inside `window`.
    std::vector<int> faces_near(const Bnd_Box& window) const;
    FaceBoxIndex& boxes() const { return *boxes_; }

    // Face volumes shared along a pass (set by the pass; null otherwise).
    FaceVolumes* volumes() const { return volumes_.get(); }
    void share_volumes(std::shared_ptr<FaceVolumes> volumes) { volumes_ = std::move(volumes); }

    // The shape has exactly one shell, holding every face, and that shell
    // passes BRepCheck_Shell (connected, closed, consistently oriented).
    // Checked once for a solid indexed on its own; handed on by successor().
    bool one_sound_shell() const;

    // One occurrence of an edge in a face of the solid, with the edge's
    // orientation as the face presents it in the shell.
    struct EdgeUse {
        int face;
        TopAbs_Orientation orientation;
    };
    // The occurrences of `edge` (IsSame) in the faces, in face order; null
    // when no face has it. The edge index is made on first use.
    const std::vector<EdgeUse>* edge_uses(const TopoDS_Shape& edge) const;

private:
    TopoDS_Shape shape_;
    std::vector<TopoDS_Face> faces_;
    NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher> face_index_;  // first index of a face
    NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher> wire_face_;   // first face of a wire
    std::shared_ptr<FaceBoxIndex> boxes_;
    std::shared_ptr<FaceVolumes> volumes_;
    mutable std::optional<bool> one_sound_shell_;
    mutable std::unique_ptr<NCollection_DataMap<TopoDS_Shape, std::vector<EdgeUse>, TopTools_ShapeMapHasher>> edges_;
};

}  // namespace corvane
