#pragma once
// Rebuilding a faceted solid around one hole: looking faces up by wire
// identity, orienting one-edge circular wires, rebuilding a planar face with
// some of its wires replaced, and assembling the new solid from the kept,
// rebuilt and added faces. Shared by through-hole and blind-hole rebuilding.
//
// Faces are addressed by their index in iter_faces(shape) of the shape at
// hand; an index is meaningless for any other shape. Wires are matched with
// IsSame (same shape and location, orientation ignored).
//
// Errors the kernel raises (Standard_Failure) propagate, except inside the
// ShapeFix_Solid pass of _assemble_solid, which is swallowed.

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include "core/brep/brep_walk.h"
#include "core/features/solid_faces.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace corvane {

// face index -> list of (old wire of that face, new one-edge circular wire)
using ReplacementMap = std::map<int, std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>>>;
// face indices left out of the new shell
using DropSet = std::set<int>;

// Index of the first face (iter_faces order) having a wire IsSame as `wire`,
// or -1.
int _find_face_index_with_wire(const TopoDS_Shape& shape, const TopoDS_Wire& wire);
int _find_face_index_with_wire(const std::vector<TopoDS_Face>& faces, const TopoDS_Wire& wire);

// First guess of the orientation of a one-edge circular hole wire: reversed
// when circle_axis agrees with the plane's natural normal (so that the wire
// runs clockwise in the plane's frame), unchanged otherwise.
TopoDS_Wire _orient_inner_wire(const TopoDS_Wire& wire, const Vec3& circle_axis, const gp_Pln& pln);

// The mirror: counter-clockwise in the plane's frame, as an outer boundary.
TopoDS_Wire _orient_outer_wire(const TopoDS_Wire& wire, const Vec3& circle_axis, const gp_Pln& pln);

// A planar face rebuilt on its own plane with each old wire (matched with
// IsSame) replaced by its new wire; the wires keep their places. Each new
// wire is decided on its own, in list order: tried as given, then reversed,
// in a trial face of the outer boundary (_outer_wire_index of the old wires)
// and that wire alone; the first giving a valid trial face is kept, the given
// one when neither does. A face of one or two wires is tried whole instead,
// with the wires decided so far and the old wires of those still to decide.
// So each new wire runs the way its own place asks even when new wires cross
// each other or a kept wire; the face is then returned invalid. At most two
// trials per new wire, none of which grows with the other wires of the face.
// The result has the old face's orientation and is returned valid or not.
TopoDS_Face _rebuild_face(const TopoDS_Face& face, const std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>>& replacements);

// New solid: every face of `shape` in order, rebuilt (_rebuild_face) when in
// `replacements`, left out when in `drop`, otherwise the same face object;
// then `laterals`.
// Reversed when inside out; when the shell is not closed and consistently
// oriented, passed through ShapeFix_Solid (shell orientation only; faces are
// not fixed, so kept faces stay the same objects). No validity check here.
TopoDS_Shape _assemble_solid(const TopoDS_Shape& shape, const ReplacementMap& replacements, const DropSet& drop,
                             const std::vector<TopoDS_Face>& laterals);

// A candidate solid with what its assembly already learned about it, so the
// checks that follow need not learn it again.
struct Candidate {
    TopoDS_Shape shape;             // null when the feature is skipped
    std::optional<double> volume;   // _shape_volume(shape), when it was measured
    std::optional<FaceVolumes::Estimate> estimate;  // or else its estimate, when one was made
    TopoDS_Shell sound_shell;       // a shell of `shape` (as explored from it) known closed and
                                    // consistently oriented (_shell_is_sound), or null
    bool sound_shell_connected = false;  // sound_shell is also known connected and not empty
    bool multiple_edge = false;     // refused (null shape): an edge of the new shell is in three or more faces
    Candidate() = default;
    Candidate(const TopoDS_Shape& s) : shape(s) {}  // nothing known
};

// _assemble_solid on an indexed solid (faces addressed by their index in
// current.faces()), with what it learned. A shell in which an edge of the new
// or rebuilt faces is used by three or more faces is refused before any
// healing: the candidate comes back with a null shape and `multiple_edge`. Whether the new shell is closed
// and consistently oriented is first decided from the changes alone
// (_changes_keep_shell_sound); only when that does not show it is the whole
// shell checked. With current.volumes(), the solid's volume is estimated
// from its faces and measured in full only when the estimate cannot tell
// whether it is inside out.
Candidate _assemble_candidate(const SolidFaces& current, const ReplacementMap& replacements, const DropSet& drop,
                              const std::vector<TopoDS_Face>& laterals);

// Index of the wire with the largest enclosed area in the plane (the outer
// boundary), or -1 when no wire chains into a polygon of 3 or more vertices.
int _outer_wire_index(const std::vector<TopoDS_Wire>& wires, const gp_Pln& pln);

// The shell is closed (every edge in two faces) and its faces are oriented
// consistently (BRepCheck_Shell). A kernel failure gives false.
bool _shell_is_sound(const TopoDS_Shell& shell);

// All-vertices test over the wires of a face, stopping at the first vertex
// for which `pass` is false: -1 when the face has no vertex, 0 when a vertex
// failed, 1 when every vertex passed. Vertices are visited wire by wire
// (iter_wires order), without gathering the points of a face first.
int _all_face_vertices(const TopoDS_Face& face, const std::function<bool(const Vec3&)>& pass);

}  // namespace corvane
