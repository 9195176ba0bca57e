#pragma once
// Through-hole reconstruction: each pair of polygonal mouth loops found on
// opposite planar faces is rebuilt as an exact cylindrical hole. The two mouth
// faces get a one-edge circular wire in place of the polygon, the wall faces
// are left out, and the (reversed) lateral face of a primitive cylinder joins
// the two circles through shared edges, so the shell closes without sewing.
//
// Holes are accepted one by one against the latest accepted solid; a hole
// that fails to build, fails validation (after the rescue) or moves the volume
// outside the gate stays as facets. Nothing a single hole does escapes as an
// error; errors of loop detection, pairing and the first volume measurement
// propagate (the feature stage turns them into a note).

#include "core/features/circle_loops.h"
#include "core/features/hole_assembly.h"
#include "core/features/replacer.h"
#include "core/features/shared_detections.h"
#include "core/features/solid_faces.h"

#include <optional>

namespace corvane {

struct SingleHole {
    ReplacementMap replacements;  // both mouth faces
    DropSet drop;                 // wall faces of the hole
    TopoDS_Face lateral;          // reversed: faces the axis
};

// Parts of one through hole against the current solid; nullopt when a mouth
// face cannot be found again or the cylinder's ends cannot be told apart.
// May throw (kernel errors, _cylinder_parts).
std::optional<SingleHole> _build_single_hole(const TopoDS_Shape& shape, const HolePair& pair, double tol);
// The same against an indexed solid (face indices of current.faces()).
std::optional<SingleHole> _build_single_hole(const SolidFaces& current, const HolePair& pair, double tol);

// diag: mesh bounding-box diagonal (1.0 when 0); tol: sewing tolerance.
// Progress 10 + 10 floor(8k / n) (10..80) with "识别圆孔特征…" and "重建通孔 {k}/{n}…".
// `known`, when it serves `shape` and `diag`, gives the loops and pairs
// instead of a detection of their own.
ReplacerResult replace_circular_holes(const TopoDS_Shape& shape, double diag, double tol,
                                      const ProgressCb& progress = {}, const HoleLoops* known = nullptr);

}  // namespace corvane
