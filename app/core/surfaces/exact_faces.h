#pragma once
// The faces of the exact solid, built once on shared vertices and edges from
// the topology of a segmentation (region_topology.h):
// - every corner becomes a vertex at the mesh vertex projected alternately
//   onto all the surfaces of the faces it touches, tolerance the distance
//   that remains;
// - every chain becomes an edge on the intersection curve of its two faces'
//   surfaces (edge_curves.h), split where a seam crosses it;
// - every face gets its surface, a 2-D curve of each of its edges computed
//   explicitly, and on a periodic surface the loops unwrapped into one
//   parameter window; a face whose loops wrap round the axis (a band, a hole
//   wall) or round a torus' tube (a bent tube between two ends) gets one
//   seam edge between its two wrapping loops, placed where no other loop of
//   the face lies, and one wire for the band;
// - a sphere region covering more than a hemisphere gets its poles on the
//   axis through its openings: between two rims (a ball bored through) it is
//   a band as above; with one rim (a ball on a stem) the pole inside it ends
//   a seam from the rim, and the wire runs round the rim, up the seam, along
//   the pole's degenerate edge and down the seam again; a cone region
//   holding its apex (a drill's point) is built the same way, its apex the
//   pole;
// - faces face the way the mesh's triangles do; each edge's tolerance is its
//   measured deviation (3-D curve against its curves on the faces), each
//   vertex's covers the edges' ends.
// No sewing and no healing run: what the mesh says is joined is joined.
//
// Faces this cannot build (their regions are reported, to be taken as
// facets): a sphere region holding both poles of that axis, a torus face
// whose loops wrap round both its axis and its tube, and a face with other
// than zero or two loops round its axis or tube (one, on a sphere holding a
// pole or a cone holding its apex).
//
// Units: those of the mesh; `scale` is the mesh's bounding-box diagonal. Work
// is linear in the chains' vertices plus one surface intersection per curved
// chain that no closed form covers.

#include "core/surfaces/region_topology.h"
#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <memory>
#include <vector>

namespace corvane {

struct ExactShells {
    // One closed shell per body of the mesh, in the order of the bodies.
    std::vector<TopoDS_Shape> shells;
    std::vector<TopoDS_Face> faces;   // per face of the topology, oriented as in its shell
    // Regions whose faces could not be built (no curve follows a chain of
    // theirs, loops that do not close or wrap in a way a face cannot have).
    // When this is not empty, `shells` is empty.
    std::vector<int> failed_regions;
    // Why, per failed region (in the order of `failed_regions`): "surface",
    // "orientation", "curve" (no curve follows a chain), "pcurve", "loops"
    // (the loops cannot be unwrapped or seamed), "face", "kernel".
    std::vector<const char*> failure_reasons;
    double max_edge_tolerance = 0.0;
};

// The curves of chains kept from one build to the next over the same mesh
// and segmentation: after regions are taken as facets, most chains come back
// between the same two faces with the same corners, and keep their curves.
class ChainCurveCache {
public:
    ChainCurveCache();
    ~ChainCurveCache();
    // From now on, a chain that is the one mesh edge v-w (either way round)
    // is built as the straight line between its ends instead of the
    // surfaces' intersection. Returns false when it already was.
    bool force_straight(int v, int w);
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Builds the faces and shells. `seg` gives each face's surface (facet faces
// lie on their triangle's plane). Kernel failures of one chain or face are
// reported through `failed_regions`; anything else propagates. `cache`, when
// given, must only ever see this mesh and segmentation.
ExactShells build_exact_shells(const Mesh& mesh, const RegionTopology& topo, const Segmentation& seg, double scale,
                               ChainCurveCache* cache = nullptr);

}  // namespace corvane
