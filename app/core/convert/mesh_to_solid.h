#pragma once
// Mesh-to-solid reconstruction: one planar face per triangle, a closed shell,
// solids from the closed shells, coplanar faces merged, validity and volume.
//
// Faces are built on shared vertices and edges wherever the welded mesh pairs
// its half-edges (radial_pairing.h): across ordinary edges and, where bodies
// touch along an edge of 4, 6, ... triangles, each face with its neighbour on
// its material side. Where half-edges stay unpaired, the vertices ending them
// that lie closer together than the T-junction tolerance (2e-6 of the
// bounding-box diagonal, far below any sewing tolerance) are snapped together
// first and faces that lose a corner or repeat another are left out: two
// touching faces tessellated apart then pair like any others. When every
// half-edge is paired, every body is a closed
// shell by construction and no sewing runs; the result then reports the
// first tolerance of the ladder as `sew_tolerance`, `closed` true and no
// free or multiple edges. Otherwise only the faces around the unpaired edges
// (and loose faces) are sewn, with the tolerance ladder of its mode,
// smallest first, and the changes applied to the whole shape; the first
// attempt without free edges is kept, otherwise the one with the fewest (the
// earlier on a tie). Free and multiple edges are counted on the whole shape.
// The kernel's search for edge partners is bounded (local_sewing.h): a
// rung whose search exceeds the budget is dropped with a note and ends the
// ladder; when that happens at the first rung, the faces stay unsewn and
// `sew_tolerance` is 0.
// A closed, consistently wound 2-manifold has its coplanar triangles merged
// in mesh space first (mesh/coplanar_faces.h, core/convert/region_faces.h)
// with the kernel's own coplanarity test, so the kernel receives one face per
// planar region and its coplanar merging is not run (it still is wherever the
// regions cannot be laid out as plain faces, and for bodies paired radially).
//
// All lengths are in the unit of the mesh. Progress: 5; 10..79 while faces
// are built; 80; 75 before every sewing attempt; 84 when closed; 88 unless
// no shell formed. Failures of face building, sewing, solid making and the
// volume computation propagate (Standard_Failure); coplanar merging and the
// validity check absorb theirs.

#include "core/convert/convert_result.h"
#include "core/progress.h"
#include "mesh/mesh.h"

#include <TopAbs_ShapeEnum.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// Relative sewing tolerances (of the bounding-box diagonal) per mode.
extern const std::map<std::string, std::vector<double>> TOLERANCE_PRESETS;

// The ladder of a mode; any unknown mode uses "standard".
const std::vector<double>& tolerance_ladder(const std::string& mode);

// Seconds spent in each stage of one reconstruction (for benchmarks).
struct ReconstructionTimings {
    double faces = 0, sewing = 0, solids = 0, merging = 0, validity = 0, volume = 0;
};

ConvertResult mesh_to_solid(const Mesh& mesh, const std::string& mode = "standard", const PercentCb& progress = {},
                            ReconstructionTimings* timings = nullptr);

// One free (unsewn) planar face per triangle, in face order.
TopoDS_Compound _build_planar_faces(const Mesh& mesh, const PercentCb& progress);

struct SewAttempt {
    TopoDS_Shape shape;
    long long free_edges = 0;
    long long multiple_edges = 0;
};
SewAttempt _sew(const TopoDS_Shape& faces, double tolerance);

// The most work (local_sewing.h) the partner search of one local sewing
// may do for a ring of `ring_faces` faces. The real meshes measured need at
// most 64 per ring face even at the largest rung of the ladder; searches
// that explode pass millions within seconds.
constexpr std::int64_t SEWING_SEARCH_BASE = 1'000'000;
constexpr std::int64_t SEWING_SEARCH_PER_FACE = 1'000;
std::int64_t sewing_search_budget(std::size_t ring_faces);

// Edges of the faces `ring` (indices into `faces`, the faces of a shape
// built on `partner`, a half-edge pairing of its mesh) that a face outside
// the ring also uses.
TopTools_MapOfShape edges_shared_outside(const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                                         const std::vector<int>& partner);

// Sews only the faces `ring` (indices into `faces`, the faces of `base`, in
// the order given) and applies what sewing changed to the whole of `base`,
// whose other faces already share their edges. `shared` names the ring's
// edges that faces outside the ring use too (edges_shared_outside): they
// are not free edges to the sewing (core/convert/local_sewing.h). The faces
// of the result are regrouped into shells of edge-connected faces; the
// counts are those of the whole result (edges of one face, edges of more
// than two). Throws
// SewingSearchTooLarge when the partner search exceeds
// sewing_search_budget(ring.size()).
SewAttempt _sew_locally(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                        const TopTools_MapOfShape& shared, double tolerance);

// The kept attempt's index among free-edge counts tried in ladder order:
// the first with zero free edges, else the first with the fewest.
std::size_t keep_sewing_attempt(const std::vector<long long>& free_edge_counts);

// Sub-shapes of one kind in explorer order.
std::vector<TopoDS_Shape> _find_shapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind);

}  // namespace corvane
