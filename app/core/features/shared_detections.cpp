/*
 * Bundles detection results for later reuse; loop detection lets its failures through, while
 * region detection turns them into text.
 */
#include "core/features/shared_detections.h"

#include "core/brep/brep_walk.h"
#include "core/kernel_guard.h"

namespace corvane {

HoleLoops find_hole_loops(const TopoDS_Shape& shape, double diag) {
    HoleLoops out;
    out.shape = shape;
    out.diag = diag;
    // Taken before the loops and pairs, since both are computed from this same face list.
    out.faces = iter_faces(shape);
    out.loops = detect_circle_loops(out.faces, diag);
    out.pairs = pair_through_holes(out.loops, out.faces, diag);
    return out;
}

RegionOutcome detect_regions_guarded(const std::function<std::vector<CylinderRegion>()>& detect) {
    RegionOutcome out;
    if (!detect) return out;
    if (const auto failure = guarded([&] { out.regions = detect(); })) {
        // Keeps the rule that a failure note comes with an empty region list.
        out.regions.clear();
        out.failure_note = "区域检测跳过: " + failure->text;
    }
    return out;
}

}  // namespace corvane
