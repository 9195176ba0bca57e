/*
 * Puts a work limit on the kernel's sewing: each distance evaluation adds the length of its
 * section list to a running total, and exceeding the budget throws.
 */
#include "core/convert/bounded_sewing.h"

namespace corvane {

BoundedSewing::BoundedSewing(double tolerance, std::int64_t budget, bool sewing, bool analysis, bool cutting,
                             bool nonmanifold)
    : BRepBuilderAPI_Sewing(tolerance, sewing, analysis, cutting, nonmanifold), budget_(budget) {}

void BoundedSewing::EvaluateDistances(TopTools_SequenceOfShape& sequenceSec, TColStd_Array1OfBoolean& secForward,
                                      TColStd_Array1OfReal& tabAng, TColStd_Array1OfReal& arrLen,
                                      TColStd_Array1OfReal& tabMinDist, const Standard_Integer indRef) const {
    work_ += sequenceSec.Length();
    // Tested before the base call, so the evaluation that exceeds the budget is not run.
    if (work_ > budget_) throw SewingSearchTooLarge();
    BRepBuilderAPI_Sewing::EvaluateDistances(sequenceSec, secForward, tabAng, arrLen, tabMinDist, indRef);
}

}  // namespace corvane
