#include "core/pipeline/survey_hook.h"

namespace corvane {

JsonMap run_feature_survey(const TopoDS_Shape&, const Mesh&, double, double) {
    // The survey lands with cylinder-region detection; until then there is
    // no survey and the report keeps an empty map.
    return JsonMap();
}

}  // namespace corvane
