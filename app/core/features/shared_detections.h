#pragma once
// Detections that the feature survey and the feature stage both read, made
// once per conversion: the circle loops (and through-hole pairs) of the sewn
// shape, and the cylinder regions of the mesh. A step that works on another
// shape (a later solid, or the shape after an accepted step) finds its own.

#include "core/features/circle_loops.h"
#include "core/features/cylinder_regions.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The circle loops of one shape, as the hole replacers find them.
struct HoleLoops {
    TopoDS_Shape shape;              // the shape they were found on
    double diag = 1.0;               // the diagonal they were found with
    std::vector<TopoDS_Face> faces;  // iter_faces(shape)
    std::vector<CircleLoop> loops;   // detect_circle_loops(faces, diag)
    std::vector<HolePair> pairs;     // pair_through_holes(loops, faces, diag)

    // These loops serve `s` found with `d`: the very same shape (same
    // sub-shapes, location and orientation) and diagonal.
    bool serves(const TopoDS_Shape& s, double d) const { return d == diag && shape.IsEqual(s); }
};

// Finds them; failures of detection or pairing (Standard_Failure and
// others) reach the caller.
HoleLoops find_hole_loops(const TopoDS_Shape& shape, double diag);

// What the region detection gave: the regions, or the note of its failure
// ("区域检测跳过: " and the failure's text; the regions are then empty).
struct RegionOutcome {
    std::vector<CylinderRegion> regions;
    std::optional<std::string> failure_note;
};

// Runs `detect` (nothing when empty), turning any failure into the note.
RegionOutcome detect_regions_guarded(const std::function<std::vector<CylinderRegion>()>& detect);

// The detections of one conversion; either may be absent (not made, or in
// the loops' case failed), and then whoever needs them finds them.
struct SharedDetections {
    std::optional<HoleLoops> holes;       // of the sewn shape
    std::optional<RegionOutcome> regions; // of the repaired mesh
};

}  // namespace corvane
