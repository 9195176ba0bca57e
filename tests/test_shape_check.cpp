// The validity check taken face by face, shell by shell and solid by solid
// gives the kernel analyzer's verdict on the whole shape, on valid shapes and
// on shapes broken in the ways a reconstruction can break them.

#include "core/convert/mesh_to_solid.h"
#include "core/convert/shape_check.h"
#include "mesh/icosphere.h"
#include "spine_fixtures.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

std::vector<TopoDS_Face> faces_of(const TopoDS_Shape& s) {
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) faces.push_back(TopoDS::Face(e.Current()));
    return faces;
}

// A solid of the given faces, its shell flagged closed as a sewn one would be.
TopoDS_Shape solid_of(const std::vector<TopoDS_Face>& faces) {
    BRep_Builder b;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    for (const TopoDS_Face& f : faces) b.Add(shell, f);
    shell.Closed(Standard_True);
    TopoDS_Solid solid;
    b.MakeSolid(solid);
    b.Add(solid, shell);
    return solid;
}

TopoDS_Shape box() { return BRepBuilderAPI_Copy(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape()).Shape(); }

TopoDS_Shape with_reversed_face() {
    std::vector<TopoDS_Face> faces = faces_of(box());
    faces[2].Reverse();
    return solid_of(faces);
}

TopoDS_Shape with_missing_face() {
    std::vector<TopoDS_Face> faces = faces_of(box());
    faces.pop_back();
    return solid_of(faces);
}

// One edge's curve stops 0.17 short of its last vertex.
TopoDS_Shape with_edge_gap() {
    const TopoDS_Shape s = box();
    const TopoDS_Edge e = TopoDS::Edge(TopExp_Explorer(s, TopAbs_EDGE).Current());
    double f = 0.0, l = 0.0;
    BRep_Tool::Range(e, f, l);
    BRep_Builder().Range(e, f, l - 0.17);
    return s;
}

// One vertex moved 0.5 off the ends of its three edges (its tolerance is
// far smaller): every edge and face through it fails.
TopoDS_Shape with_vertex_off_its_edges() {
    const TopoDS_Shape s = box();
    const TopoDS_Vertex v = TopoDS::Vertex(TopExp_Explorer(s, TopAbs_VERTEX).Current());
    BRep_Builder().UpdateVertex(v, BRep_Tool::Pnt(v).Translated(gp_Vec(0.5, 0.0, 0.0)), BRep_Tool::Tolerance(v));
    return s;
}

// The same solid twice, the second moved: its faces, edges and vertices are
// the first's at another place, and are judged there too.
TopoDS_Shape placed_twice(const TopoDS_Shape& s) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(100.0, 0.0, 0.0));
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, s);
    b.Add(c, s.Moved(TopLoc_Location(move)));
    return c;
}

// The first face keeps only three of its four edges: its wire is open.
TopoDS_Shape with_open_wire() {
    std::vector<TopoDS_Face> faces = faces_of(box());
    const TopoDS_Face& old = faces[0];
    BRep_Builder b;
    TopoDS_Wire wire;
    b.MakeWire(wire);
    int n = 0;
    for (TopExp_Explorer e(old, TopAbs_EDGE); e.More() && n < 3; e.Next(), ++n) b.Add(wire, e.Current());
    TopoDS_Face face;
    b.MakeFace(face, BRep_Tool::Surface(old), BRep_Tool::Tolerance(old));
    b.Add(face, wire);
    face.Orientation(old.Orientation());
    faces[0] = face;
    return solid_of(faces);
}

// A bow-tie face: its wire crosses itself.
TopoDS_Shape with_self_crossing_wire() {
    BRepBuilderAPI_MakePolygon poly(gp_Pnt(0, 0, 0), gp_Pnt(10, 10, 0), gp_Pnt(10, 0, 0), gp_Pnt(0, 10, 0), Standard_True);
    BRep_Builder b;
    TopoDS_Face face;
    b.MakeFace(face, new Geom_Plane(gp::XOY()), 1e-7);
    b.Add(face, poly.Wire());
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, box());
    b.Add(c, face);
    return c;
}

// A reconstructed sphere of 5120 faces, enough for its faces to be judged
// in runs on several threads.
TopoDS_Shape many_faces() { return mesh_to_solid(icosphere(4, 10.0)).shape; }

// The same with a vertex of its last face moved 0.5 off its edges: the
// fault lies in the last run of faces, not the first.
TopoDS_Shape many_faces_one_vertex_off() {
    const TopoDS_Shape s = many_faces();
    TopoDS_Face last;
    for (TopExp_Explorer f(s, TopAbs_FACE); f.More(); f.Next()) last = TopoDS::Face(f.Current());
    const TopoDS_Vertex v = TopoDS::Vertex(TopExp_Explorer(last, TopAbs_VERTEX).Current());
    BRep_Builder().UpdateVertex(v, BRep_Tool::Pnt(v).Translated(gp_Vec(0.5, 0.0, 0.0)), BRep_Tool::Tolerance(v));
    return s;
}

// The same with its last face reversed: every face is valid alone, the
// shell's orientation is not.
TopoDS_Shape many_faces_last_reversed() {
    std::vector<TopoDS_Face> faces = faces_of(many_faces());
    faces.back().Reverse();
    return solid_of(faces);
}

TopoDS_Shape two_bodies() {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, box());
    b.Add(c, BRepPrimAPI_MakeSphere(gp_Pnt(40, 0, 0), 5.0).Shape());
    return c;
}

}  // namespace

TEST(ShapeCheck, GivesTheWholeShapeAnalyzersVerdict) {
    const struct {
        const char* name;
        std::function<TopoDS_Shape()> make;
        bool valid;
    } cases[] = {
        {"box", box, true},
        {"cylinder", [] { return BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(); }, true},
        {"reconstructed box", [] { return mesh_to_solid(box_mesh()).shape; }, true},
        {"two bodies", two_bodies, true},
        {"reversed face", with_reversed_face, false},
        {"edge gap", with_edge_gap, false},
        {"face with an open wire", with_open_wire, false},
        {"self-crossing wire", with_self_crossing_wire, false},
        {"missing face", with_missing_face, false},
        {"vertex off its edges", with_vertex_off_its_edges, false},
        {"a box placed twice", [] { return placed_twice(box()); }, true},
        {"a box held twice in one place", [] {
             const TopoDS_Shape s = box();
             BRep_Builder b;
             TopoDS_Compound c;
             b.MakeCompound(c);
             b.Add(c, s);
             b.Add(c, s);
             return TopoDS_Shape(c);
         }, true},
        {"a cylinder placed twice", [] { return placed_twice(BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape()); }, true},
        {"an edge gap placed twice", [] { return placed_twice(with_edge_gap()); }, false},
        {"many faces", many_faces, true},
        {"many faces, a vertex of the last off its edges", many_faces_one_vertex_off, false},
        {"many faces, the last reversed", many_faces_last_reversed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TopoDS_Shape s = c.make();
        const bool whole = BRepCheck_Analyzer(s).IsValid() == Standard_True;
        EXPECT_EQ(whole, c.valid) << "the case is not what it claims to be";
        EXPECT_EQ(shape_is_valid(s), whole);
    }
    EXPECT_FALSE(shape_is_valid(TopoDS_Shape()));
}

TEST(ShapeCheck, JudgesEachFaceAsTheAnalyzerJudgesItAlone) {
    const struct {
        const char* name;
        std::function<TopoDS_Shape()> make;
    } cases[] = {
        {"edge gap", with_edge_gap},
        {"self-crossing wire", with_self_crossing_wire},
        {"vertex off its edges", with_vertex_off_its_edges},
        // Faces enough to be judged on several threads; the faulty one last.
        {"many faces, a vertex of the last off its edges", many_faces_one_vertex_off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TopoDS_Face> faces = faces_of(c.make());
        const std::vector<char> verdicts = faces_valid_each(faces);
        ASSERT_EQ(verdicts.size(), faces.size());
        int invalid = 0;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const bool alone = BRepCheck_Analyzer(faces[i]).IsValid() == Standard_True;
            EXPECT_EQ(verdicts[i] != 0, alone) << "face " << i;
            invalid += alone ? 0 : 1;
        }
        EXPECT_GT(invalid, 0) << "the case is not what it claims to be";
    }
    EXPECT_TRUE(faces_valid_each({}).empty());
}
