#include "core/features/shell_changes.h"

#include "core/brep/brep_walk.h"

#include "mesh/union_find.h"

#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>

#include <NCollection_DataMap.hxx>

#include <map>
#include <set>

namespace corvane {

namespace {

using EdgeMap = NCollection_DataMap<TopoDS_Shape, std::vector<std::pair<int, TopAbs_Orientation>>, TopTools_ShapeMapHasher>;

// Records every edge occurrence of `shape` under `owner` (-1: a face being
// left out; otherwise the index of a new face).
void record_edges(const TopoDS_Shape& shape, int owner, EdgeMap& edges) {
    for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        auto* uses = edges.ChangeSeek(ex.Current());
        if (!uses) uses = edges.Bound(ex.Current(), {});
        uses->emplace_back(owner, ex.Current().Orientation());
    }
}

}  // namespace

bool _changes_keep_shell_sound(const SolidFaces& current, const FaceChanges& changes) {
    if (!current.one_sound_shell()) return false;
    const std::vector<TopoDS_Face>& faces = current.faces();

    // Faces of the solid that go (left out, or replaced by their rebuilt
    // face), and the edge occurrences that go with them or come anew.
    std::set<int> gone;
    EdgeMap touched;
    int n_new = 0;
    std::vector<TopoDS_Shape> kept_wires;  // wires the rebuilt faces carry over
    for (const auto& [idx, face] : changes.rebuilt) {
        const TopoDS_Face& old = faces[static_cast<std::size_t>(idx)];
        if (face.Orientation() != old.Orientation()) return false;
        if (!gone.insert(idx).second) return false;
        const std::vector<TopoDS_Shape> old_wires = _explore_kind(old, TopAbs_WIRE);
        const std::vector<TopoDS_Shape> new_wires = _explore_kind(face, TopAbs_WIRE);
        auto in = [](const std::vector<TopoDS_Shape>& list, const TopoDS_Shape& w) {
            for (const TopoDS_Shape& x : list)
                if (x.IsEqual(w)) return true;
            return false;
        };
        // A kept wire brings the same edges, used the same way, into the
        // rebuilt face; only the wires that differ change anything. Their
        // edges must not also run through a kept wire (checked below through
        // the counts).
        const int owner = n_new++;
        for (const TopoDS_Shape& w : old_wires)
            if (!in(new_wires, w)) record_edges(w, -1 - idx, touched);
        for (const TopoDS_Shape& w : new_wires)
            if (!in(old_wires, w)) record_edges(w, owner, touched);
        for (const TopoDS_Shape& w : new_wires)
            if (in(old_wires, w)) kept_wires.push_back(w);
    }
    for (const int idx : changes.dropped) {
        if (!gone.insert(idx).second) return false;
        record_edges(faces[static_cast<std::size_t>(idx)], -1 - idx, touched);
    }
    for (const TopoDS_Face& face : changes.added) record_edges(face, n_new++, touched);
    if (n_new == 0) return false;

    UnionFind groups(static_cast<std::size_t>(n_new));
    bool touches_kept = false;
    for (EdgeMap::Iterator it(touched); it.More(); it.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(it.Key());
        if (BRep_Tool::Degenerated(edge)) continue;
        const std::vector<SolidFaces::EdgeUse>* before = current.edge_uses(edge);
        // Occurrences that leave with a gone face: all of that face's
        // occurrences must be among them, or a kept wire still holds one.
        std::map<int, int> leaving;
        std::vector<std::pair<int, TopAbs_Orientation>> after;
        for (const auto& [owner, ori] : it.Value()) {
            if (owner < 0)
                ++leaving[-1 - owner];
            else
                after.emplace_back(owner, ori);
        }
        int kept = 0;
        if (before) {
            if (before->size() != 2) return false;
            std::map<int, int> seen;
            for (const SolidFaces::EdgeUse& use : *before) {
                if (gone.count(use.face)) {
                    ++seen[use.face];
                } else {
                    after.emplace_back(-1, use.orientation);
                    ++kept;
                }
            }
            if (seen != leaving) return false;
        } else if (!leaving.empty()) {
            return false;
        }
        if (after.empty()) continue;  // the edge leaves the shell with its faces
        if (after.size() != 2) return false;
        const TopAbs_Orientation a = after[0].second, b = after[1].second;
        if (!((a == TopAbs_FORWARD && b == TopAbs_REVERSED) || (a == TopAbs_REVERSED && b == TopAbs_FORWARD)))
            return false;
        if (after[0].first >= 0 && after[1].first >= 0) groups.unite(after[0].first, after[1].first);
        if (kept > 0 && (after[0].first >= 0 || after[1].first >= 0)) touches_kept = true;
    }
    for (int i = 1; i < n_new; ++i)
        if (groups.find(i) != groups.find(0)) return false;
    // A wire a rebuilt face carries over joins it to whatever face held the
    // other side of its edges; one edge shared with a kept face is enough.
    for (const TopoDS_Shape& w : kept_wires) {
        if (touches_kept) break;
        for (TopExp_Explorer ex(w, TopAbs_EDGE); ex.More(); ex.Next()) {
            if (BRep_Tool::Degenerated(TopoDS::Edge(ex.Current()))) continue;
            const std::vector<SolidFaces::EdgeUse>* uses = current.edge_uses(ex.Current());
            if (uses && uses->size() == 2 && (!gone.count((*uses)[0].face) || !gone.count((*uses)[1].face))) {
                // Both sides of the edge are faces of the solid; the one not
                // gone is kept (the rebuilt face itself is gone).
                touches_kept = !gone.count((*uses)[0].face) || !gone.count((*uses)[1].face);
            }
            break;
        }
    }
    // With faces kept, the new ones must reach them (when every face goes,
    // the new faces are the whole shell).
    const bool all_gone = gone.size() == faces.size();
    return touches_kept || all_gone;
}

bool _changes_leave_multiple_edge(const SolidFaces& current, const FaceChanges& changes) {
    std::set<int> gone(changes.dropped.begin(), changes.dropped.end());
    for (const auto& rebuilt : changes.rebuilt) gone.insert(rebuilt.first);

    // Per edge of a new or rebuilt face, the new faces that use it.
    NCollection_DataMap<TopoDS_Shape, std::set<int>, TopTools_ShapeMapHasher> users;
    int owner = 0;
    auto record = [&](const TopoDS_Face& face) {
        for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
            std::set<int>* set = users.ChangeSeek(ex.Current());
            if (!set) set = users.Bound(ex.Current(), {});
            set->insert(owner);
        }
        ++owner;
    };
    for (const auto& rebuilt : changes.rebuilt) record(rebuilt.second);
    for (const TopoDS_Face& face : changes.added) record(face);

    for (decltype(users)::Iterator it(users); it.More(); it.Next()) {
        if (BRep_Tool::Degenerated(TopoDS::Edge(it.Key()))) continue;
        std::size_t faces = it.Value().size();
        if (const std::vector<SolidFaces::EdgeUse>* before = current.edge_uses(it.Key())) {
            std::set<int> kept;
            for (const SolidFaces::EdgeUse& use : *before)
                if (!gone.count(use.face)) kept.insert(use.face);
            faces += kept.size();
        }
        if (faces >= 3) return true;
    }
    return false;
}

}  // namespace corvane
