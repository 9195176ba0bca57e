#pragma once
// Local sewing of a reconstruction: which faces to sew (the ring around the
// unpaired half-edges of the mesh), how near-coincident vertices at the gaps
// are snapped together first, and the run of local sewings along the
// tolerance ladder (tolerance_ladder.h), smallest tolerance first.
//
// All lengths are in the unit of the mesh. Kernel failures
// (Standard_Failure) propagate; a sewing whose partner search exceeds its
// budget ends the ladder with a note (local_sewing.h).

#include "mesh/mesh.h"

#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct SewAttempt {
    TopoDS_Shape shape;
    long long free_edges = 0;
    long long multiple_edges = 0;
};

// The kernel's sewing of the whole of `faces` at `tolerance`, with the
// reconstruction's options (local_sewing.h).
SewAttempt _sew(const TopoDS_Shape& faces, double tolerance);

// The most work (local_sewing.h) the partner search of one local sewing
// may do for a ring of `ring_faces` faces. The real meshes measured need at
// most 64 per ring face even at the largest rung of the ladder; searches
// that explode pass millions within seconds.
constexpr std::int64_t SEWING_SEARCH_BASE = 1'000'000;
constexpr std::int64_t SEWING_SEARCH_PER_FACE = 1'000;
std::int64_t sewing_search_budget(std::size_t ring_faces);

// The mesh with the vertices of unpaired half-edges (`partner`, a pairing
// of `mesh`) snapped together where closer than `distance`
// (mesh/vertex_snap.h), or nothing when none are.
std::optional<Mesh> snap_near_gaps(const Mesh& mesh, const std::vector<int>& partner, double distance);

// Faces to hand to sewing: those with a vertex on an unpaired half-edge of
// `partner` (the ring around every hole, loose faces included), in
// breadth-first order over the faces' shared edges in the welded mesh, so
// that sewing's shell assembly grows one connected piece at a time.
std::vector<int> sewing_ring(const Mesh& mesh, const std::vector<int>& partner);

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
// of the result are regrouped into shells of edge-connected faces
// (result_counts.h); the counts are those of the whole result. Throws
// SewingSearchTooLarge when the partner search exceeds
// sewing_search_budget(ring.size()).
SewAttempt _sew_locally(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                        const TopTools_MapOfShape& shared, double tolerance);

// What the ladder kept.
struct LadderOutcome {
    SewAttempt kept;
    double sew_tolerance = 0.0;       // the kept rung's tolerance; 0 when no rung could be tried
    std::vector<std::string> notes;   // the rung whose search exceeded its budget, if any
};

// Sews the ring of `base` locally at every rung (`ladder` times `diag`),
// smallest first, calling `before_rung` before each: the first attempt
// without free edges is kept, otherwise the one with the fewest (the
// earlier on a tie, keep_sewing_attempt). A rung whose search exceeds its
// budget ends the ladder with a note; when that happens at the first rung,
// `base` is kept as built, regrouped into shells, at tolerance 0.
LadderOutcome sew_along_ladder(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces,
                               const std::vector<int>& ring, const TopTools_MapOfShape& shared,
                               const std::vector<double>& ladder, double diag,
                               const std::function<void()>& before_rung);

}  // namespace corvane
