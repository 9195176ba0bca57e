/*
 * Runs hole-loop detection and cylinder-region detection on a solid and its mesh, then passes both
 * results to the second overload, which only does arithmetic. A caller that already holds the
 * detections can enter there directly and skip both searches.
 */
#include "core/features/survey.h"

#include "core/features/circle_loops.h"
#include "core/features/cylinder_regions.h"
#include "core/kernel_guard.h"

#include <algorithm>
#include <cstddef>

namespace corvane {

JsonMap survey_features(const TopoDS_Shape& shape, const Mesh& mesh, double diag, double /*tol*/) {
    const HoleLoops holes = find_hole_loops(shape, diag);
    // A failing region detection only empties its own count.
    std::size_t regions = 0;
    if (guarded([&] { regions = detect_cylinder_regions(mesh).size(); })) regions = 0;
    return survey_features(holes, regions);
}

JsonMap survey_features(const HoleLoops& holes, std::size_t cylinder_regions) {
    const long long inner =
        std::count_if(holes.loops.begin(), holes.loops.end(), [](const CircleLoop& l) { return l.is_inner; });
    const long long through = static_cast<long long>(holes.pairs.size());
    JsonMap out = JsonMap::object();
    out["inner_rings"] = inner;
    out["through_holes"] = through;
    // Each through hole uses up two rings: 7 rings and 2 pairs leave 3, while 3 rings and 2 pairs
    // clamp to 0.
    out["blind_candidates"] = std::max(inner - 2 * through, 0LL);
    out["cylinder_regions"] = static_cast<long long>(cylinder_regions);
    return out;
}

}  // namespace corvane
