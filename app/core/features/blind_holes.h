#pragma once
// Blind-hole reconstruction: an inner circle loop (the mouth), a band of
// planar wall faces running into the material along the loop's axis, and a
// flat planar bottom bounded by a polygon on the same circle are rebuilt as an
// exact cylinder. The mouth face gets a one-edge circular hole wire, the
// bottom face's polygon becomes a one-edge circular boundary, the walls are
// left out, and the lateral face of a primitive cylinder joins the two
// circles through shared edges.
//
// Holes are accepted one by one against the latest accepted solid, as for
// through holes. Nothing a single hole does escapes as an error; errors of loop
// detection and the first volume measurement propagate.

#include "core/features/circle_loops.h"
#include "core/features/hole_assembly.h"
#include "core/features/replacer.h"
#include "core/features/shared_detections.h"
#include "core/features/solid_faces.h"

#include <optional>

namespace corvane {

struct BlindWall {
    double depth = 0.0;    // largest axial coordinate of the wall faces' vertices
    int bottom_index = -1; // bottom face in iter_faces(shape)
};

// Wall band and flat bottom behind an inner loop of `shape`; nullopt when the
// loop is not the mouth of a flat-bottomed blind hole (fewer than 3 wall
// faces, depth not above max(2*tol, 0.02*r), walls reaching 50 radii or more,
// or no bottom face). Kernel errors propagate.
std::optional<BlindWall> _detect_blind_wall(const TopoDS_Shape& shape, const CircleLoop& loop, double tol);
// The same against an indexed solid (bottom_index in current.faces()).
std::optional<BlindWall> _detect_blind_wall(const SolidFaces& current, const CircleLoop& loop, double tol);

// diag: mesh bounding-box diagonal (1.0 when 0); tol: sewing tolerance.
// Progress 50 + 10 floor(4k / n) (50..80) with "识别盲孔特征…" and "重建盲孔 {k}/{n}…".
// `known`, when it serves `shape` and `diag`, gives the loops instead of a
// detection of their own.
ReplacerResult replace_blind_holes(const TopoDS_Shape& shape, double diag, double tol,
                                   const ProgressCb& progress = {}, const HoleLoops* known = nullptr);

}  // namespace corvane
