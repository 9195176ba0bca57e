/*
 * Turns the coplanar regions of a mesh into planar B-rep faces on shared topology. Tolerances come
 * first, passed from region to chain to vertex, because each vertex and edge is made once and then
 * used by several faces. Edges follow, then one face per region with its wires and 2-D curves,
 * added to the shell of the mesh part its seed triangle lies in. The short overload computes the
 * adjacency and calls the other.
 */
#include "core/convert/region_faces.h"

#include "core/brep/brep_walk.h"
#include "core/convert/facet_geometry.h"

#include "mesh/mesh_topology.h"

#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <vector>

namespace corvane {

TopoDS_Shape build_region_shells(const Mesh& mesh, const CoplanarFaces& regions) {
    return build_region_shells(mesh, regions, face_adjacency(mesh));
}

TopoDS_Shape build_region_shells(const Mesh& mesh, const CoplanarFaces& regions,
                                 const std::vector<std::pair<int, int>>& adjacency) {
    BRep_Builder bb;
    const std::size_t nr = regions.faces.size();

    // Tolerance per face, and per vertex and chain the largest of the faces
    // they bound.
    std::vector<double> face_tol(nr);
    for (std::size_t r = 0; r < nr; ++r) face_tol[r] = std::max(Precision::Confusion(), regions.faces[r].off_plane);
    std::vector<double> chain_tol(regions.chains.size(), Precision::Confusion());
    for (std::size_t r = 0; r < nr; ++r)
        for (const CoplanarFaces::Loop& loop : regions.faces[r].loops)
            for (const auto& c : loop.chains) chain_tol[c.first] = std::max(chain_tol[c.first], face_tol[r]);

    std::vector<TopoDS_Vertex> verts(mesh.vertices.size());
    // The zero is replaced at every chain end, since a chain's tolerance starts at
    // Precision::Confusion. A vertex that ends no chain keeps it, and no B-rep vertex is made for
    // it.
    std::vector<double> vert_tol(mesh.vertices.size(), 0.0);
    for (std::size_t c = 0; c < regions.chains.size(); ++c)
        for (int v : {regions.chains[c].front(), regions.chains[c].back()})
            vert_tol[v] = std::max(vert_tol[v], chain_tol[c]);
    const auto point = [&](int v) { return to_pnt(mesh.vertices[v]); };
    // Made on first request, so chains that meet at a mesh vertex get the same TopoDS_Vertex and
    // their edges are joined there. `vert_tol` must be final before the first call, as it is read
    // just that once.
    const auto vertex = [&](int v) -> const TopoDS_Vertex& {
        if (verts[v].IsNull()) bb.MakeVertex(verts[v], point(v), vert_tol[v]);
        return verts[v];
    };

    std::vector<TopoDS_Edge> edges(regions.chains.size());
    for (std::size_t c = 0; c < regions.chains.size(); ++c) {
        const int a = regions.chains[c].front(), b = regions.chains[c].back();
        edges[c] = segment_edge(bb, vertex(a), vertex(b), point(a), point(b));
        if (chain_tol[c] > Precision::Confusion()) bb.UpdateEdge(edges[c], chain_tol[c]);
    }

    int n_parts = 0;
    const std::vector<int> part = face_components(mesh.faces.size(), adjacency, &n_parts);
    std::vector<TopoDS_Shell> shells(n_parts);
    for (auto& s : shells) bb.MakeShell(s);

    for (std::size_t r = 0; r < nr; ++r) {
        const CoplanarFaces::Face& rf = regions.faces[r];
        const Tri& t = mesh.faces[rf.seed];
        TopoDS_Face face;
        bb.MakeFace(face, new Geom_Plane(triangle_plane(point(t[0]), point(t[1]), point(t[2]))), face_tol[r]);
        for (const CoplanarFaces::Loop& loop : rf.loops) {
            TopoDS_Wire w;
            bb.MakeWire(w);
            // The flag marks a chain this loop runs from back to front. Both uses refer to one
            // underlying edge, which is what joins the neighbouring faces.
            for (const auto& ch : loop.chains)
                bb.Add(w, ch.second ? TopoDS::Edge(edges[ch.first].Reversed()) : edges[ch.first]);
            w.Closed(Standard_True);
            bb.Add(face, w);
        }
        for (const CoplanarFaces::Loop& loop : rf.loops)
            for (const auto& ch : loop.chains) BRepLib::BuildPCurveForEdgeOnPlane(edges[ch.first], face);
        bb.Add(shells[part[rf.seed]], face);
    }
    for (auto& s : shells) s.Closed(Standard_True);
    // A mesh without parts gives no shell and so an empty compound, not a null shape.
    if (shells.size() == 1) return shells.front();
    TopoDS_Compound comp;
    bb.MakeCompound(comp);
    for (const auto& s : shells) bb.Add(comp, s);
    return comp;
}

}  // namespace corvane
