#include "core/convert/local_sewing.h"

#include <BRepTools_ReShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

namespace corvane {

LocalSewing::LocalSewing(double tolerance, std::int64_t budget, const TopTools_MapOfShape& shared_edges)
    : BRepBuilderAPI_Sewing(tolerance, Standard_True, Standard_True, Standard_True, Standard_False),
      budget_(budget),
      shared_(shared_edges) {}

void LocalSewing::FindFreeBoundaries() {
    BRepBuilderAPI_Sewing::FindFreeBoundaries();
    if (shared_.IsEmpty()) return;
    // The analysis of small edges glues the two vertices of each; every edge
    // at such a vertex is rebuilt then, and the free edges are listed as
    // rebuilt. The rebuilt edges stand for the same shared edges and join
    // the set.
    TopTools_ListOfShape rebuilt;
    for (TopTools_MapIteratorOfMapOfShape it(shared_); it.More(); it.Next()) {
        const TopoDS_Shape now = myReShape->Apply(it.Key());
        if (!now.IsNull() && !now.IsSame(it.Key())) rebuilt.Append(now);
    }
    for (TopTools_ListIteratorOfListOfShape it(rebuilt); it.More(); it.Next()) shared_.Add(it.Value());
    // Keep the other free edges in their order, and the vertices of those
    // only, in the order the kernel lists them (first and last vertex of
    // each free edge in turn).
    TopTools_IndexedDataMapOfShapeListOfShape bounds;
    TopTools_IndexedDataMapOfShapeShape nodes;
    for (int i = 1; i <= myBoundFaces.Extent(); ++i) {
        const TopoDS_Shape& edge = myBoundFaces.FindKey(i);
        if (shared_.Contains(edge)) continue;
        bounds.Add(edge, myBoundFaces(i));
        TopoDS_Vertex first, last;
        TopExp::Vertices(TopoDS::Edge(edge), first, last);
        if (first.IsNull() || last.IsNull()) continue;
        if (first.Orientation() == TopAbs_INTERNAL || last.Orientation() == TopAbs_INTERNAL) continue;
        nodes.Add(first, first);  // a vertex already listed keeps its place
        nodes.Add(last, last);
    }
    myBoundFaces = bounds;
    myVertexNode = nodes;
}

void LocalSewing::EvaluateDistances(TopTools_SequenceOfShape& sequenceSec, TColStd_Array1OfBoolean& secForward,
                                    TColStd_Array1OfReal& tabAng, TColStd_Array1OfReal& arrLen,
                                    TColStd_Array1OfReal& tabMinDist, const Standard_Integer indRef) const {
    work_ += sequenceSec.Length();
    if (work_ > budget_) throw SewingSearchTooLarge();
    BRepBuilderAPI_Sewing::EvaluateDistances(sequenceSec, secForward, tabAng, arrLen, tabMinDist, indRef);
}

}  // namespace corvane
