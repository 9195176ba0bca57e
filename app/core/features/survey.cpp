#include "core/features/survey.h"

#include "core/features/circle_loops.h"
#include "core/features/cylinder_regions.h"
#include "core/features/brep_walk.h"
#include "core/kernel_guard.h"

#include <algorithm>
#include <cstddef>

namespace corvane {

JsonMap survey_features(const TopoDS_Shape& shape, const Mesh& mesh, double diag, double /*tol*/) {
    const std::vector<TopoDS_Face> faces = iter_faces(shape);
    const std::vector<CircleLoop> loops = detect_circle_loops(faces, diag);
    const std::vector<HolePair> pairs = pair_through_holes(loops, faces, diag);
    const long long inner = std::count_if(loops.begin(), loops.end(), [](const CircleLoop& l) { return l.is_inner; });

    // A failing region detection only empties its own count.
    std::size_t regions = 0;
    if (guarded([&] { regions = detect_cylinder_regions(mesh).size(); })) regions = 0;

    const long long through = static_cast<long long>(pairs.size());
    JsonMap out = JsonMap::object();
    out["inner_rings"] = inner;
    out["through_holes"] = through;
    out["blind_candidates"] = std::max(inner - 2 * through, 0LL);
    out["cylinder_regions"] = static_cast<long long>(regions);
    return out;
}

}  // namespace corvane
