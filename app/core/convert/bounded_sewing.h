#pragma once
// The kernel's sewing with a bound on its search for edge partners.
//
// BRepBuilderAPI_Sewing looks for the best partner of each free edge by a
// depth-first search: for every candidate within the tolerance, nearest
// first, it asks for that candidate's own best partner, backtracking until a
// pair agrees. Where the tolerance is large against the free edges and best
// matches are rarely mutual (loose triangles far apart from most of the
// model, scrambled files), that search grows combinatorially and does not
// end in any useful time; it never looks at the progress indicator, so it
// cannot be interrupted either.
//
// BoundedSewing counts the work of that search: every step of it measures
// the distances from one edge to the edges around it, and the work is the
// number of edges so measured. Once the work exceeds the budget given, the
// sewing stops by throwing SewingSearchTooLarge out of Perform; the sewing
// object is unusable afterwards.

#include <BRepBuilderAPI_Sewing.hxx>

#include <cstdint>
#include <stdexcept>

namespace corvane {

struct SewingSearchTooLarge : std::runtime_error {
    SewingSearchTooLarge() : std::runtime_error("sewing search exceeded its budget") {}
};

class BoundedSewing : public BRepBuilderAPI_Sewing {
public:
    // Same arguments as BRepBuilderAPI_Sewing; `budget` is the most edges the
    // partner search may measure in one Perform.
    BoundedSewing(double tolerance, std::int64_t budget, bool sewing, bool analysis, bool cutting, bool nonmanifold);

    // Edges measured so far.
    std::int64_t work() const { return work_; }

protected:
    void EvaluateDistances(TopTools_SequenceOfShape& sequenceSec, TColStd_Array1OfBoolean& secForward,
                           TColStd_Array1OfReal& tabAng, TColStd_Array1OfReal& arrLen,
                           TColStd_Array1OfReal& tabMinDist, const Standard_Integer indRef) const override;

private:
    std::int64_t budget_;
    mutable std::int64_t work_ = 0;
};

}  // namespace corvane
