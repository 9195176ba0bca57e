#pragma once
// Soundness of a shell rebuilt by local changes, decided from the changes
// alone.
//
// A solid with one sound shell (SolidFaces::one_sound_shell) is changed by
// leaving some faces out, rebuilding some faces (wires replaced, the others
// kept as the same objects) and adding new faces. When every edge the changes
// touch ends up in exactly two faces with opposite orientations, after being
// in exactly two faces before, and the new and rebuilt faces hang together
// and touch the kept ones, the new shell is connected, closed and
// consistently oriented, as BRepCheck_Shell judges them: the edges the
// changes leave alone are used as before, and every kept part the left-out
// faces bordered now borders a new face. The work follows the size of the
// changes, not of the solid (the solid's edge index is made once per solid).
//
// The answer is one-sided: true means sound; false means "not shown", and
// the caller asks BRepCheck_Shell. Errors the kernel raises propagate.

#include "core/features/hole_assembly.h"
#include "core/features/solid_faces.h"

#include <TopoDS_Face.hxx>

#include <utility>
#include <vector>

namespace corvane {

struct FaceChanges {
    DropSet dropped;                                // indices in current.faces(), left out
    std::vector<std::pair<int, TopoDS_Face>> rebuilt;  // (index in current.faces(), the face in its place)
    std::vector<TopoDS_Face> added;                 // new faces
};

bool _changes_keep_shell_sound(const SolidFaces& current, const FaceChanges& changes);

// Some edge of the new or rebuilt faces ends up in three or more faces of the
// changed shell (faces counted once, however often they use the edge; kept
// faces counted from current's edge index). No healing makes a valid solid
// of such a shell without losing faces. Work in the size of the changes.
// Errors the kernel raises propagate.
bool _changes_leave_multiple_edge(const SolidFaces& current, const FaceChanges& changes);

}  // namespace corvane
