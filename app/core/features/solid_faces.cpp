/*
 * Indexes the faces of one shape so that a local rebuild can find them by box, by wire or by edge.
 * The boxes are shared along a chain of successors, so a face already measured for one solid need
 * not be measured again for the next. The edge index and the shell verdict are worked out on first
 * request and then kept.
 */
#include "core/features/solid_faces.h"

#include "core/brep/brep_walk.h"
#include "core/kernel_guard.h"

#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <TopoDS_Shell.hxx>

#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>

namespace corvane {

// The box spans the vertices alone, so a curved face may bulge out of it; a face without vertices
// gets a void box.
const Bnd_Box& FaceBoxIndex::box(const TopoDS_Face& face) {
    if (const Bnd_Box* known = boxes_.Seek(face)) return *known;
    Bnd_Box b;
    for (TopExp_Explorer ex(face, TopAbs_VERTEX); ex.More(); ex.Next()) b.Add(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
    return *boxes_.Bound(face, b);
}

// Axis-aligned box around a cylinder piece; d0 must be of unit length, while a0 and a1 may come in
// either order. With d0 = (0,0,1), radius 5, a0 = -2 and a1 = 10, the centre lies 4 along the axis
// and the half extents are 5, 5 and 6, plus the margin.
Bnd_Box _cylinder_window(const Vec3& c0, const Vec3& d0, double radius, double a0, double a1) {
    const Vec3 mid = c0 + 0.5 * (a0 + a1) * d0;
    const double half = 0.5 * std::abs(a1 - a0);
    const double margin = 1e-4 + 1e-9 * (mid.norm() + half + radius);
    Vec3 ext;
    for (int i = 0; i < 3; ++i)
        ext[i] = half * std::abs(d0[i]) + radius * std::sqrt(std::max(0.0, 1.0 - d0[i] * d0[i])) + margin;
    Bnd_Box b;
    b.Update(mid.x() - ext.x(), mid.y() - ext.y(), mid.z() - ext.z(), mid.x() + ext.x(), mid.y() + ext.y(),
             mid.z() + ext.z());
    return b;
}

SolidFaces::SolidFaces(const TopoDS_Shape& shape) : SolidFaces(shape, std::make_shared<FaceBoxIndex>()) {}

SolidFaces::SolidFaces(const TopoDS_Shape& shape, std::shared_ptr<FaceBoxIndex> boxes)
    : shape_(shape), faces_(iter_faces(shape)), boxes_(std::move(boxes)) {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const int idx = static_cast<int>(i);
        // The first occurrence wins when a face is met twice, so the lookup gives its lowest
        // index.
        if (!face_index_.IsBound(faces_[i])) face_index_.Bind(faces_[i], idx);
        for (TopExp_Explorer ex(faces_[i], TopAbs_WIRE); ex.More(); ex.Next())
            if (!wire_face_.IsBound(ex.Current())) wire_face_.Bind(ex.Current(), idx);
    }
}

SolidFaces SolidFaces::successor(const TopoDS_Shape& rebuilt, bool rebuilt_sound) const {
    SolidFaces next(rebuilt, boxes_);
    next.volumes_ = volumes_;
    // Without this promise the verdict stays unset, and one_sound_shell runs the full check when
    // first asked.
    if (rebuilt_sound) {
        int shells = 0;
        for (TopExp_Explorer ex(rebuilt, TopAbs_SHELL); ex.More(); ex.Next()) ++shells;
        int loose = 0;
        for (TopExp_Explorer ex(rebuilt, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) ++loose;
        next.one_sound_shell_ = shells == 1 && loose == 0;
    }
    return next;
}

bool SolidFaces::one_sound_shell() const {
    if (!one_sound_shell_) {
        one_sound_shell_ = holds_or_false([&] {
            int shells = 0;
            for (TopExp_Explorer ex(shape_, TopAbs_SHELL); ex.More(); ex.Next()) ++shells;
            TopExp_Explorer loose(shape_, TopAbs_FACE, TopAbs_SHELL);
            // The check below looks at one shell only, so a second shell or a face outside it must
            // be ruled out first.
            if (shells != 1 || loose.More()) return false;
            TopExp_Explorer ex(shape_, TopAbs_SHELL);
            BRepCheck_Shell check(TopoDS::Shell(ex.Current()));
            for (BRepCheck_ListOfStatus::Iterator it(check.Status()); it.More(); it.Next())
                if (it.Value() != BRepCheck_NoError) return false;
            return check.Closed() == BRepCheck_NoError && check.Orientation() == BRepCheck_NoError;
        });
    }
    return *one_sound_shell_;
}

const std::vector<SolidFaces::EdgeUse>* SolidFaces::edge_uses(const TopoDS_Shape& edge) const {
    if (!edges_) {
        edges_ = std::make_unique<NCollection_DataMap<TopoDS_Shape, std::vector<EdgeUse>, TopTools_ShapeMapHasher>>();
        for (std::size_t i = 0; i < faces_.size(); ++i)
            for (TopExp_Explorer ex(faces_[i], TopAbs_EDGE); ex.More(); ex.Next()) {
                // The key ignores orientation, so both uses of an edge meet in one entry and each
                // records its own; a seam edge lists its face twice.
                std::vector<EdgeUse>* uses = edges_->ChangeSeek(ex.Current());
                if (!uses) uses = edges_->Bound(ex.Current(), {});
                uses->push_back({static_cast<int>(i), ex.Current().Orientation()});
            }
    }
    return edges_->Seek(edge);
}

int SolidFaces::face_with_wire(const TopoDS_Wire& wire) const {
    const int* found = wire_face_.Seek(wire);
    return found ? *found : -1;
}

std::vector<int> SolidFaces::faces_near(const Bnd_Box& window) const {
    std::vector<int> out;
    // A void box counts as out of every window, so faces without vertices are never returned.
    for (std::size_t i = 0; i < faces_.size(); ++i)
        if (!boxes_->box(faces_[i]).IsOut(window)) out.push_back(static_cast<int>(i));
    return out;
}

}  // namespace corvane
