#include "core/convert/result_counts.h"

#include "core/brep/brep_walk.h"
#include "core/brep/shape_volume.h"
#include "mesh/union_find.h"

#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Message_ProgressRange.hxx>
#include <ShapeFix_Solid.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>

namespace corvane {
namespace {

// Faces of `shape` (each once, in explorer order) joined across their shared
// edges; `open` marks the faces with a free edge.
struct FaceGroups {
    // Must stay the first member: members are initialised in declaration order, and the other two
    // take their size from this list after `f` has been moved into it.
    std::vector<TopoDS_Face> faces;
    UnionFind groups;
    std::vector<char> open;
    explicit FaceGroups(std::vector<TopoDS_Face> f)
        : faces(std::move(f)), groups(faces.size()), open(faces.size(), 0) {}
};

FaceGroups group_faces(const TopoDS_Shape& shape, EdgeCounts& counts) {
    TopTools_IndexedMapOfShape face_index;
    std::vector<TopoDS_Face> faces;
    // Add returns a 1-based index, the old one for a known face. With 3 faces listed, a new face
    // gets 4 and is appended, while a repeat of the second gets 2 and is skipped. List position is
    // therefore map index minus one.
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
        if (face_index.Add(ex.Current()) > static_cast<int>(faces.size())) faces.push_back(TopoDS::Face(ex.Current()));
    FaceGroups g(std::move(faces));
    TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
    counts = {};
    for (int i = 1; i <= edge_faces.Extent(); ++i) {
        const TopTools_ListOfShape& users = edge_faces(i);
        if (BRep_Tool::Degenerated(TopoDS::Edge(edge_faces.FindKey(i)))) continue;
        // The same face may be listed twice (a seam); count distinct faces.
        std::vector<int> ids;
        for (TopTools_ListIteratorOfListOfShape it(users); it.More(); it.Next()) {
            const int id = face_index.FindIndex(it.Value()) - 1;
            if (id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        // Two distinct faces are the ordinary case and count as neither. An edge in no face leaves
        // `ids` empty and is passed over as well.
        if (ids.size() == 1) {
            ++counts.free_edges;
            g.open[ids[0]] = 1;
        } else if (ids.size() > 2) {
            ++counts.multiple_edges;
        }
        // Joining with the first face is enough: ids 4, 7, 9 unite 4 with 7 and 4 with 9.
        for (std::size_t k = 1; k < ids.size(); ++k) g.groups.unite(ids[0], ids[k]);
    }
    return g;
}

}  // namespace

TopoDS_Shape regroup_shells(const TopoDS_Shape& shape, EdgeCounts& counts) {
    FaceGroups g = group_faces(shape, counts);
    const std::vector<TopoDS_Face>& faces = g.faces;
    UnionFind& groups = g.groups;
    BRep_Builder bb;
    std::vector<int> size(faces.size(), 0);
    std::vector<char> group_open(faces.size(), 0);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int r = groups.find(static_cast<int>(i));
        ++size[r];
        if (g.open[i]) group_open[r] = 1;
    }
    std::vector<TopoDS_Shell> shells(faces.size());
    TopoDS_Compound c;
    bb.MakeCompound(c);
    std::vector<int> order;  // roots in order of their first face
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int r = groups.find(static_cast<int>(i));
        if (size[r] == 1) continue;
        if (shells[r].IsNull()) {
            bb.MakeShell(shells[r]);
            order.push_back(r);
        }
        bb.Add(shells[r], faces[i]);
    }
    for (int r : order) {
        // One free edge on any of its faces opens the shell; an edge of three faces does not.
        shells[r].Closed(!group_open[r]);
        bb.Add(c, shells[r]);
    }
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (size[groups.find(static_cast<int>(i))] == 1) bb.Add(c, faces[i]);
    if (order.size() == 1 && static_cast<std::size_t>(size[order[0]]) == faces.size()) return shells[order[0]];
    return c;
}

namespace {

// Whether the fixer put `shell` into `solid` reversed.
bool turned_by_fixer(const TopoDS_Solid& solid, const TopoDS_Shape& shell) {
    TopoDS_Iterator it(solid);
    return it.More() && it.Value().IsSame(shell) && it.Value().Orientation() != shell.Orientation();
}

}  // namespace

TopoDS_Shape solids_from_shells(const std::vector<TopoDS_Shape>& shells) {
    ShapeFix_Solid fixer;
    BRep_Builder bb;
    TopoDS_Compound solids;
    bb.MakeCompound(solids);
    int n_solids = 0;
    for (const TopoDS_Shape& sh : shells) {
        TopoDS_Solid s = fixer.SolidFromShell(TopoDS::Shell(sh));
        // The fixer turns a shell it classifies as inside out (from a point
        // far away). A shell that crosses itself (an open sheet whose rim a
        // cap closed through it) can be classified so when it faces out: the
        // sign of the volume it encloses as wound decides then.
        if (!s.IsNull() && turned_by_fixer(s, sh) && _shape_volume(sh) > 0.0) {
            bb.MakeSolid(s);
            bb.Add(s, sh);
        }
        if (!s.IsNull()) {
            bb.Add(solids, s);
            ++n_solids;
        }
    }
    return n_solids > 0 ? TopoDS_Shape(solids) : TopoDS_Shape();
}

void set_result_shape(ConvertResult& r, const TopoDS_Shape& shape) {
    r.shape = shape;
    r.solid_count = count_sub_shapes(shape, TopAbs_SOLID);
    r.is_solid = r.solid_count > 0;
    r.face_count = count_sub_shapes(shape, TopAbs_FACE);
}

}  // namespace corvane
