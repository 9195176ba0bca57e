#pragma once
// The kernel's sewing run on part of a shape, with a bound on its search for
// edge partners.
//
// Part of a shape: the faces added are sewn while the rest of the shape
// stays as it is, joined on shared edges already. An edge that an added face
// shares with a face left out is not free, although no other added face
// uses it; the kernel would take it for a free edge (and glue its vertices,
// cut it and pair it with any free edge near it). Such edges are named in
// `shared_edges` and are left out of the free edges, as they would be if
// the whole shape were sewn.
//
// Bounded search: BRepBuilderAPI_Sewing looks for the best partner of each
// free edge by a depth-first search: for every candidate within the
// tolerance, nearest first, it asks for that candidate's own best partner,
// backtracking until a pair agrees. Where the tolerance is large against the
// free edges and best matches are rarely mutual (loose triangles stretched
// far apart, scrambled files), that search grows combinatorially and does
// not end in any useful time; it never looks at the progress indicator, so
// it cannot be interrupted either. Every step of the search measures the
// distances from one edge to the edges around it; the work counted here is
// the number of edges so measured. Once it exceeds `budget`, Perform stops
// by throwing SewingSearchTooLarge and the object is unusable afterwards.
//
// Options are those of the reconstruction: sewing on, analysis of
// degenerated shapes on, cutting of free edges on, non-manifold mode off.

#include <BRepBuilderAPI_Sewing.hxx>
#include <TopTools_MapOfShape.hxx>

#include <cstdint>
#include <stdexcept>

namespace corvane {

struct SewingSearchTooLarge : std::runtime_error {
    SewingSearchTooLarge() : std::runtime_error("sewing search exceeded its budget") {}
};

class LocalSewing : public BRepBuilderAPI_Sewing {
public:
    LocalSewing(double tolerance, std::int64_t budget, const TopTools_MapOfShape& shared_edges = {});

    // Edges measured by the partner search so far.
    std::int64_t work() const { return work_; }

protected:
    void FindFreeBoundaries() override;
    void EvaluateDistances(TopTools_SequenceOfShape& sequenceSec, TColStd_Array1OfBoolean& secForward,
                           TColStd_Array1OfReal& tabAng, TColStd_Array1OfReal& arrLen,
                           TColStd_Array1OfReal& tabMinDist, const Standard_Integer indRef) const override;

private:
    std::int64_t budget_;
    TopTools_MapOfShape shared_;
    mutable std::int64_t work_ = 0;
};

}  // namespace corvane
