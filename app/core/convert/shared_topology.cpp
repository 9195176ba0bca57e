/*
 * Turns a triangle mesh into planar B-rep faces, either sharing topology according to a half-edge
 * pairing or each standing alone. For the shared form, faces are first grouped into bodies by
 * union-find over the pairs. One pass in face order then creates vertices per body, makes or
 * reuses edges, and puts each face in its body's shell or in a list of bare faces. The shells are
 * flagged open or closed only after that pass, since any later face may still open its body.
 * Half-edge h belongs to face h / 3 throughout, so the pairing needs three entries per mesh face.
 */
#include "core/convert/shared_topology.h"

#include "core/brep/brep_walk.h"
#include "core/convert/facet_geometry.h"
#include "mesh/union_find.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRep_Builder.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <cstdint>
#include <unordered_map>

namespace corvane {
namespace {

// The bodies of a pairing: faces connected through paired half-edges,
// numbered in order of their first face.
struct Bodies {
    std::vector<int> of_face;    // body per face
    std::vector<int> face_count; // faces per body
};

// Union-find roots are arbitrary faces, so a second pass renumbers them by first appearance. If
// only faces 0 and 2 of three are paired, of_face becomes {0, 1, 0} and face_count {2, 1}.
Bodies number_bodies(std::size_t face_count, const std::vector<int>& partner) {
    UnionFind uf(face_count);
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] >= 0) uf.unite(static_cast<int>(h / 3), partner[h] / 3);
    Bodies b;
    b.of_face.resize(face_count);
    std::vector<int> id(face_count, -1);
    for (std::size_t f = 0; f < face_count; ++f) {
        const int root = uf.find(static_cast<int>(f));
        if (id[root] < 0) {
            id[root] = static_cast<int>(b.face_count.size());
            b.face_count.push_back(0);
        }
        b.of_face[f] = id[root];
        ++b.face_count[b.of_face[f]];
    }
    return b;
}

// One kernel vertex per (body, mesh vertex): the first body to use a mesh
// vertex keeps it in a plain array, later bodies go through a map.
class BodyVertices {
public:
    BodyVertices(const BRep_Builder& bb, const std::vector<gp_Pnt>& pts)
        : bb_(bb), pts_(pts), verts_(pts.size()), body_(pts.size(), -1) {}

    const TopoDS_Vertex& get(int v, int body) {
        // -1 marks a mesh vertex that no body has used yet; the first body to ask claims the array
        // slot for good.
        if (body_[v] < 0) {
            body_[v] = body;
            bb_.MakeVertex(verts_[v], pts_[v], Precision::Confusion());
        }
        if (body_[v] == body) return verts_[v];
        // The body fills the high 32 bits of the key and the vertex the low 32, so no two pairs
        // collide. References into the map survive rehashing, and the array never grows, so a
        // caller may hold the results of two calls at once.
        TopoDS_Vertex& extra = others_[(static_cast<std::uint64_t>(body) << 32) | static_cast<std::uint32_t>(v)];
        if (extra.IsNull()) bb_.MakeVertex(extra, pts_[v], Precision::Confusion());
        return extra;
    }

private:
    // Both references must outlive this object; nothing is copied from them.
    const BRep_Builder& bb_;
    const std::vector<gp_Pnt>& pts_;
    std::vector<TopoDS_Vertex> verts_;
    std::vector<int> body_;
    std::unordered_map<std::uint64_t, TopoDS_Vertex> others_;
};

// The shells (one per body of two or more faces, closed unless `open`) and
// the bare faces of single-face bodies, as build_shared_topology returns them.
TopoDS_Shape assemble(const BRep_Builder& bb, std::vector<TopoDS_Shell>& shells, const Bodies& bodies,
                      const std::vector<char>& open, const std::vector<TopoDS_Face>& lone) {
    TopoDS_Compound c;
    bb.MakeCompound(c);
    int shell_count = 0;
    TopoDS_Shape only;
    for (std::size_t b = 0; b < shells.size(); ++b)
        if (bodies.face_count[b] > 1) {
            shells[b].Closed(!open[b]);
            bb.Add(c, shells[b]);
            only = shells[b];
            ++shell_count;
        }
    for (const TopoDS_Face& face : lone) bb.Add(c, face);
    // `only` holds the last shell added, which is the sole one when the count is 1. An empty mesh
    // falls through to an empty compound.
    if (shell_count == 1 && lone.empty()) return only;
    return c;
}

}  // namespace

TopoDS_Shape build_shared_topology(const Mesh& mesh, const std::vector<int>& partner, const ProgressCb& progress,
                                   std::vector<TopoDS_Face>* faces) {
    BRep_Builder bb;
    const int nf = static_cast<int>(mesh.faces.size());
    const Bodies bodies = number_bodies(mesh.faces.size(), partner);
    const std::vector<gp_Pnt> pts = to_pnts(mesh.vertices);
    BodyVertices vertex(bb, pts);

    std::vector<TopoDS_Shell> shells(bodies.face_count.size());
    for (std::size_t b = 0; b < shells.size(); ++b)
        if (bodies.face_count[b] > 1) bb.MakeShell(shells[b]);
    std::vector<char> body_open(shells.size(), 0);
    std::vector<TopoDS_Face> made(faces ? nf : 0);
    // Indexed by half-edge and filled in ascending order, which lets a later half-edge look up the
    // edge of its lower-numbered partner.
    std::vector<TopoDS_Edge> edge_of(partner.size());
    std::vector<TopoDS_Face> lone;

    const FaceProgress fp(progress, mesh.faces.size());
    for (int f = 0; f < nf; ++f) {
        fp.at(static_cast<std::size_t>(f));
        const Tri& t = mesh.faces[f];
        const int body = bodies.of_face[f];
        TopoDS_Wire w;
        bb.MakeWire(w);
        for (int k = 0; k < 3; ++k) {
            const int h = 3 * f + k, p = partner[h];
            // The lower half-edge of a pair makes the edge and the higher one reuses it: with 2
            // and 7 paired, face 0 creates the edge and face 2 takes it reversed. A partner above
            // h has no edge yet, so that case goes to the branch below.
            if (p >= 0 && p < h) {
                // The partner's edge runs the other way.
                edge_of[h] = TopoDS::Edge(edge_of[p].Reversed());
            } else {
                const int a = t[k], b = t[(k + 1) % 3];
                edge_of[h] = segment_edge(bb, vertex.get(a, body), vertex.get(b, body), pts[a], pts[b]);
                // One unpaired half-edge is enough to leave the whole body's shell open.
                if (p < 0) body_open[body] = 1;
            }
            bb.Add(w, edge_of[h]);
        }
        w.Closed(Standard_True);
        TopoDS_Face face;
        bb.MakeFace(face, new Geom_Plane(triangle_plane(pts[t[0]], pts[t[1]], pts[t[2]])), Precision::Confusion());
        bb.Add(face, w);
        if (faces) made[f] = face;
        if (bodies.face_count[body] > 1)
            bb.Add(shells[body], face);
        else
            lone.push_back(face);  // kept bare (see above)
    }
    // Handed over only once every face is built, so a kernel exception in the loop leaves the
    // caller's vector untouched.
    if (faces) *faces = std::move(made);
    return assemble(bb, shells, bodies, body_open, lone);
}

// Each triangle gets its own closed polygon, so neighbouring faces share no edges or vertices even
// where their points coincide.
TopoDS_Compound _build_planar_faces(const Mesh& mesh, const ProgressCb& progress) {
    BRep_Builder bb;
    TopoDS_Compound comp;
    bb.MakeCompound(comp);
    const std::vector<gp_Pnt> pts = to_pnts(mesh.vertices);
    const FaceProgress fp(progress, mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        fp.at(i);
        const Tri& t = mesh.faces[i];
        BRepBuilderAPI_MakePolygon poly(pts[t[0]], pts[t[1]], pts[t[2]], Standard_True);
        BRepBuilderAPI_MakeFace mf(triangle_plane(pts[t[0]], pts[t[1]], pts[t[2]]), poly.Wire(), Standard_True);
        bb.Add(comp, mf.Face());  // Face() raises StdFail_NotDone when the kernel could not build it
    }
    return comp;
}

}  // namespace corvane
