/*
 * Builds planes and straight edges directly from the given points, leaving degenerate input to the
 * exception that gp_Dir raises.
 */
#include "core/convert/facet_geometry.h"

#include <Geom_Line.hxx>
#include <Precision.hxx>
#include <gp_Dir.hxx>
#include <gp_Vec.hxx>

namespace corvane {

gp_Pln triangle_plane(const gp_Pnt& a, const gp_Pnt& b, const gp_Pnt& c) {
    const gp_Vec n = gp_Vec(a, b).Crossed(gp_Vec(a, c));
    return gp_Pln(a, gp_Dir(n));  // gp_Dir raises for a zero normal
}

TopoDS_Edge segment_edge(const BRep_Builder& bb, const TopoDS_Vertex& a, const TopoDS_Vertex& b, const gp_Pnt& pa,
                         const gp_Pnt& pb) {
    const gp_Vec d(pa, pb);
    TopoDS_Edge e;
    bb.MakeEdge(e, new Geom_Line(pa, gp_Dir(d)), Precision::Confusion());  // gp_Dir raises for a zero length
    bb.Add(e, a.Oriented(TopAbs_FORWARD));
    bb.Add(e, b.Oriented(TopAbs_REVERSED));
    // The line starts at pa with a unit direction, so its parameter is a distance: from (0,0,0) to
    // (3,4,0) the range is 0 to 5.
    bb.Range(e, 0.0, d.Magnitude());
    return e;
}

}  // namespace corvane
