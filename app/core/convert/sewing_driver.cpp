/*
 * Closes the gaps left by unpaired half-edges, first by snapping mesh vertices, then by sewing
 * faces at rising tolerances. The ring of faces touching a gap is found on the mesh, along with
 * the edges it shares with faces outside; each rung sews the ring, carries the changes over to the
 * whole base shape and counts its edges again. Half-edge h is side h % 3 of triangle h / 3, and
 * faces[i] must be the face of triangle i, as ring and partner numbers index both.
 */
#include "core/convert/sewing_driver.h"

#include "core/convert/local_sewing.h"
#include "core/convert/result_counts.h"
#include "core/convert/tolerance_ladder.h"
#include "core/text_format.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/vertex_snap.h"

#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepTools_ReShape.hxx>
#include <TopExp_Explorer.hxx>

namespace corvane {
namespace {

// Per vertex: it ends an unpaired half-edge.
std::vector<char> gap_vertices(const Mesh& mesh, const std::vector<int>& partner) {
    std::vector<char> on_gap(mesh.vertices.size(), 0);
    for (std::size_t h = 0; h < partner.size(); ++h)
        if (partner[h] < 0) {
            const Tri& t = mesh.faces[h / 3];
            // Half-edge 7 is side 1 of triangle 2 and marks corners 1 and 2; half-edge 8 is side 2
            // and wraps round to corners 2 and 0.
            on_gap[t[h % 3]] = on_gap[t[(h % 3 + 1) % 3]] = 1;
        }
    return on_gap;
}

}  // namespace

std::vector<int> sewing_ring(const Mesh& mesh, const std::vector<int>& partner) {
    const std::vector<char> on_gap = gap_vertices(mesh, partner);
    const int nf = static_cast<int>(mesh.faces.size());
    std::vector<char> in_ring(nf, 0);
    for (int f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        in_ring[f] = on_gap[t[0]] || on_gap[t[1]] || on_gap[t[2]];
    }
    // Neighbours through coincident edges: the welded copy sees edges that
    // unwelded triangles share only by position.
    const Mesh welded = merge_vertices(mesh);
    // Half-edge numbers of the welded copy are used below for the faces of `mesh`, so welding has
    // to keep the faces and their order.
    const EdgeGroups groups = group_half_edges(welded);
    std::vector<int> edge_of_half(partner.size());
    for (std::size_t e = 0; e < groups.edge_count(); ++e)
        for (int i = groups.start[e]; i < groups.start[e + 1]; ++i)
            edge_of_half[groups.half_edges[i]] = static_cast<int>(e);
    std::vector<int> order;
    std::vector<char> seen(nf, 0);
    for (int seed = 0; seed < nf; ++seed) {
        if (!in_ring[seed] || seen[seed]) continue;
        seen[seed] = 1;
        const std::size_t begin = order.size();
        order.push_back(seed);
        // `order` is also the queue of a breadth-first walk and grows while it is read. Each
        // connected patch of the ring thus comes out in one run, neighbours close together, and is
        // sewn in that order.
        for (std::size_t q = begin; q < order.size(); ++q) {
            const int f = order[q];
            for (int k = 0; k < 3; ++k) {
                const int e = edge_of_half[3 * f + k];
                for (int i = groups.start[e]; i < groups.start[e + 1]; ++i) {
                    const int g = groups.half_edges[i] / 3;
                    if (in_ring[g] && !seen[g]) {
                        seen[g] = 1;
                        order.push_back(g);
                    }
                }
            }
        }
    }
    return order;
}

std::optional<Mesh> snap_near_gaps(const Mesh& mesh, const std::vector<int>& partner, double distance) {
    const std::vector<char> on_gap = gap_vertices(mesh, partner);
    const std::vector<int> target = close_vertex_groups(mesh.vertices, distance, on_gap);
    // One vertex with a target other than itself is reason enough to build the snapped copy; with
    // none, the caller keeps its input mesh.
    for (std::size_t v = 0; v < target.size(); ++v)
        if (target[v] != static_cast<int>(v)) return snap_vertices(mesh, target);
    return std::nullopt;
}


// Sews the whole shape in one go and takes the kernel's own edge counts, unlike _sew_locally. The
// last flag leaves non-manifold processing off.
SewAttempt _sew(const TopoDS_Shape& faces, double tolerance) {
    BRepBuilderAPI_Sewing sewing(tolerance, Standard_True, Standard_True, Standard_True, Standard_False);
    sewing.Load(faces);
    sewing.Perform();
    return {sewing.SewedShape(), sewing.NbFreeEdges(), sewing.NbMultipleEdges()};
}

std::int64_t sewing_search_budget(std::size_t ring_faces) {
    return SEWING_SEARCH_BASE + SEWING_SEARCH_PER_FACE * static_cast<std::int64_t>(ring_faces);
}

TopTools_MapOfShape edges_shared_outside(const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                                         const std::vector<int>& partner) {
    std::vector<char> in_ring(faces.size(), 0);
    for (int f : ring) in_ring[f] = 1;
    TopTools_MapOfShape outside, shared;
    for (int f : ring)
        for (int k = 0; k < 3; ++k) {
            const int p = partner[3 * f + k];
            if (p < 0 || in_ring[p / 3]) continue;
            // This gathers every edge of the outside neighbour, including those away from the
            // ring; the second pass keeps the ones a ring face uses too. The maps ignore
            // orientation, so an edge used reversed still matches.
            for (TopExp_Explorer ex(faces[p / 3], TopAbs_EDGE); ex.More(); ex.Next()) outside.Add(ex.Current());
        }
    for (int f : ring)
        for (TopExp_Explorer ex(faces[f], TopAbs_EDGE); ex.More(); ex.Next())
            if (outside.Contains(ex.Current())) shared.Add(ex.Current());
    return shared;
}

SewAttempt _sew_locally(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces, const std::vector<int>& ring,
                        const TopTools_MapOfShape& shared, double tolerance) {
    LocalSewing sewing(tolerance, sewing_search_budget(ring.size()), shared);
    for (int f : ring) sewing.Add(faces[f]);
    sewing.Perform();
    EdgeCounts counts;
    // The sewing context holds the replacements made in the ring; applying them to `base` brings
    // them to the whole shape. Counting there matters, because an edge with one face inside the
    // ring may have its other face outside.
    const TopoDS_Shape sewn = regroup_shells(sewing.GetContext()->Apply(base), counts);
    return {sewn, counts.free_edges, counts.multiple_edges};
}

LadderOutcome sew_along_ladder(const TopoDS_Shape& base, const std::vector<TopoDS_Face>& faces,
                               const std::vector<int>& ring, const TopTools_MapOfShape& shared,
                               const std::vector<double>& ladder, double diag,
                               const std::function<void()>& before_rung) {
    LadderOutcome out;
    std::vector<long long> counts;
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        if (before_rung) before_rung();
        SewAttempt attempt;
        try {
            // Rungs are fractions of the diagonal: 1e-5 at a diagonal of 200 sews at 0.002. Each
            // rung starts again from `base`, not from the previous attempt.
            attempt = _sew_locally(base, faces, ring, shared, ladder[i] * diag);
        } catch (const SewingSearchTooLarge&) {
            // A larger tolerance only widens the search: the ladder ends
            // here with what the smaller ones kept.
            out.notes.push_back("缝合容差 " + cformat("%.6g", ladder[i] * diag) +
                                " 下自由边配对搜索超出上限，未再加大容差");
            break;
        }
        counts.push_back(attempt.free_edges);
        // True when the newest attempt is the best so far. Free edge counts of 6, 2, 2 keep the
        // second attempt, since a tie goes to the earlier one.
        if (keep_sewing_attempt(counts) == i) {
            out.kept = attempt;
            out.sew_tolerance = ladder[i] * diag;
        }
        if (attempt.free_edges == 0) break;
    }
    if (counts.empty()) {
        // Not even the smallest tolerance could be tried: the faces stay
        // as they were built, joined only where the mesh paired them.
        EdgeCounts unsewn;
        out.kept.shape = regroup_shells(base, unsewn);
        out.kept.free_edges = unsewn.free_edges;
        out.kept.multiple_edges = unsewn.multiple_edges;
        out.sew_tolerance = 0.0;
    }
    return out;
}

}  // namespace corvane
