/*
 * Forwards its arguments unchanged to the four-argument survey_features and lets its exceptions
 * through.
 */
#include "core/pipeline/survey_hook.h"

#include "core/features/survey.h"

namespace corvane {

JsonMap run_feature_survey(const TopoDS_Shape& shape, const Mesh& mesh, double diag, double tol) {
    return survey_features(shape, mesh, diag, tol);
}

}  // namespace corvane
