// Our streaming STEP writer against the kernel's writer: the same shape
// exported both ways and read back with the kernel's reader must give the
// same topology, the same surfaces face by face, the same volume and face
// areas, the same product names and the same unit. Also the writer's reals
// and its refusals.

#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/convert/step_writer.h"
#include "core/features/shape_validity.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/feature_stage.h"
#include "spine_fixtures.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_UncertaintyMeasureWithUnit.hxx>
#include <StepData_StepModel.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <XSControl_WorkSession.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

// What the kernel's reader makes of a STEP file.
struct ReadBack {
    TopoDS_Shape shape;
    std::vector<std::string> products;  // names of the products, sorted
    std::string unit;                   // the declared length unit's name
    std::vector<double> uncertainties;  // declared in the contexts, sorted: the reader heals by them
};

ReadBack read_back(const std::string& path) {
    ReadBack r;
    STEPControl_Reader reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone) << path;
    reader.TransferRoots();
    r.shape = reader.OneShape();
    const auto model = Handle(StepData_StepModel)::DownCast(reader.WS()->Model());
    for (Standard_Integer i = 1; !model.IsNull() && i <= model->NbEntities(); ++i)
        if (auto p = Handle(StepBasic_Product)::DownCast(model->Value(i)); !p.IsNull())
            r.products.push_back(p->Name().IsNull() ? "<null>" : p->Name()->ToCString());
        else if (auto u = Handle(StepBasic_UncertaintyMeasureWithUnit)::DownCast(model->Value(i)); !u.IsNull())
            r.uncertainties.push_back(u->ValueComponent());
    std::sort(r.products.begin(), r.products.end());
    std::sort(r.uncertainties.begin(), r.uncertainties.end());
    TColStd_SequenceOfAsciiString lengths, angles, solid_angles;
    reader.FileUnits(lengths, angles, solid_angles);
    for (const auto& l : lengths) r.unit += std::string(l.ToCString()) + ";";
    return r;
}

int count(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
    TopTools_IndexedMapOfShape m;
    TopExp::MapShapes(s, kind, m);
    return m.Extent();
}

double area(const TopoDS_Shape& f) {
    GProp_GProps p;
    BRepGProp::SurfaceProperties(f, p);
    return p.Mass();
}

double volume(const TopoDS_Shape& s) {
    GProp_GProps p;
    BRepGProp::VolumeProperties(s, p);
    return p.Mass();
}

bool close(double a, double b, double rel) {
    return std::abs(a - b) <= rel * std::max({1.0, std::abs(a), std::abs(b)});
}

// The numbers that define a face's surface, after its type.
std::vector<double> surface_numbers(const TopoDS_Face& face, GeomAbs_SurfaceType& type) {
    Handle(Geom_Surface) s = BRep_Tool::Surface(face);
    if (auto t = Handle(Geom_RectangularTrimmedSurface)::DownCast(s); !t.IsNull()) s = t->BasisSurface();
    const GeomAdaptor_Surface a(s);
    type = a.GetType();
    std::vector<double> v;
    const auto ax = [&](const gp_Ax3& p) {
        for (const gp_XYZ& x : {p.Location().XYZ(), p.Direction().XYZ(), p.XDirection().XYZ()})
            v.insert(v.end(), {x.X(), x.Y(), x.Z()});
    };
    switch (type) {
        case GeomAbs_Plane: ax(a.Plane().Position()); break;
        case GeomAbs_Cylinder: ax(a.Cylinder().Position()), v.push_back(a.Cylinder().Radius()); break;
        case GeomAbs_Cone:
            ax(a.Cone().Position()), v.push_back(a.Cone().RefRadius()), v.push_back(a.Cone().SemiAngle());
            break;
        case GeomAbs_Sphere: ax(a.Sphere().Position()), v.push_back(a.Sphere().Radius()); break;
        case GeomAbs_Torus:
            ax(a.Torus().Position()), v.push_back(a.Torus().MajorRadius()), v.push_back(a.Torus().MinorRadius());
            break;
        case GeomAbs_BSplineSurface: {
            const Handle(Geom_BSplineSurface) b = a.BSpline();
            v.insert(v.end(), {double(b->UDegree()), double(b->VDegree()), double(b->NbUPoles()), double(b->NbVPoles())});
            for (int i = 1; i <= b->NbUPoles(); ++i)
                for (int j = 1; j <= b->NbVPoles(); ++j) {
                    const gp_Pnt p = b->Pole(i, j);
                    v.insert(v.end(), {p.X(), p.Y(), p.Z(), b->Weight(i, j)});
                }
            for (int i = 1; i <= b->NbUKnots(); ++i) v.push_back(b->UKnot(i));
            for (int i = 1; i <= b->NbVKnots(); ++i) v.push_back(b->VKnot(i));
            break;
        }
        default: break;
    }
    return v;
}

// The same volume and, face by face in order, the same surface, orientation
// and area.
void expect_same_geometry(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    const double va = volume(a), vb = volume(b);
    EXPECT_TRUE(close(va, vb, 1e-9)) << va << " vs " << vb;
    std::vector<TopoDS_Face> fa, fb;
    for (TopExp_Explorer e(a, TopAbs_FACE); e.More(); e.Next()) fa.push_back(TopoDS::Face(e.Current()));
    for (TopExp_Explorer e(b, TopAbs_FACE); e.More(); e.Next()) fb.push_back(TopoDS::Face(e.Current()));
    ASSERT_EQ(fa.size(), fb.size());
    int wrong = 0;
    for (std::size_t i = 0; i < fa.size() && wrong < 5; ++i) {
        GeomAbs_SurfaceType ta, tb;
        const std::vector<double> na = surface_numbers(fa[i], ta), nb = surface_numbers(fb[i], tb);
        bool same = ta == tb && na.size() == nb.size() && fa[i].Orientation() == fb[i].Orientation();
        for (std::size_t j = 0; same && j < na.size(); ++j) same = close(na[j], nb[j], 1e-12);
        same = same && close(area(fa[i]), area(fb[i]), 1e-9);
        if (!same) ++wrong;
        EXPECT_TRUE(same) << "face " << i << ": type " << ta << "/" << tb << ", area " << area(fa[i]) << " vs "
                          << area(fb[i]);
    }
}

// Both files read back to the same part. Given the exported shape (in
// millimetres, its faces' own 2-D curves those a reader rebuilds: planes and
// the feature stage's cylinders), ours also gives back its face areas to
// rounding; the kernel's writer rounds its reals, which shows on slivers.
void expect_same_part(const std::string& ours_path, const std::string& kernel_path,
                      const TopoDS_Shape& exported = TopoDS_Shape()) {
    const ReadBack ours = read_back(ours_path), kernel = read_back(kernel_path);
    if (!exported.IsNull()) {
        std::vector<double> back, own;
        for (TopExp_Explorer e(ours.shape, TopAbs_FACE); e.More(); e.Next()) back.push_back(area(e.Current()));
        for (TopExp_Explorer e(exported, TopAbs_FACE); e.More(); e.Next()) own.push_back(area(e.Current()));
        ASSERT_EQ(back.size(), own.size());
        int wrong = 0;
        for (std::size_t i = 0; i < own.size(); ++i) wrong += !close(back[i], own[i], 1e-12);
        EXPECT_EQ(wrong, 0) << "faces whose area changed on the way";
    }
    ASSERT_FALSE(ours.shape.IsNull());
    ASSERT_FALSE(kernel.shape.IsNull());
    for (const TopAbs_ShapeEnum k : {TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX})
        EXPECT_EQ(count(ours.shape, k), count(kernel.shape, k)) << "shape kind " << k;
    EXPECT_EQ(ours.products, kernel.products);
    EXPECT_EQ(ours.unit, kernel.unit);
    EXPECT_EQ(ours.uncertainties, kernel.uncertainties);
    expect_same_geometry(ours.shape, kernel.shape);
}

// A file reads back as `shape` itself: the same solids and faces, each face
// on the same surface (type and numbers to 1e-12 relative) with the same
// area, and the same volume (both to 1e-9 relative). The shape's faces must
// carry the 2-D curves a reader rebuilds from the 3-D ones (a face made on
// its surface's parameter bounds does).
void expect_reads_back_as(const std::string& path, const TopoDS_Shape& shape) {
    const ReadBack back = read_back(path);
    ASSERT_FALSE(back.shape.IsNull());
    for (const TopAbs_ShapeEnum k : {TopAbs_SOLID, TopAbs_FACE})
        EXPECT_EQ(count(back.shape, k), count(shape, k)) << "shape kind " << k;
    expect_same_geometry(back.shape, shape);
}

TopoDS_Compound compound_of(std::initializer_list<TopoDS_Shape> shapes) {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    for (const TopoDS_Shape& s : shapes) b.Add(c, s);
    return c;
}

// The box's shell without its last face: an open shell.
TopoDS_Shape open_box_shell() {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    BRep_Builder b;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    std::vector<TopoDS_Shape> faces;
    for (TopExp_Explorer e(box, TopAbs_FACE); e.More(); e.Next()) faces.push_back(e.Current());
    faces.pop_back();
    for (const TopoDS_Shape& f : faces) b.Add(shell, f);
    shell.Closed(Standard_False);
    return shell;
}

// The open box shell with the coarse tolerances of a loosely sewn part: one
// vertex at 0.05, one edge at 0.02. The kernel's writer then declares a
// larger uncertainty than 1e-7, and the reader heals the faces by it.
TopoDS_Shape coarse_open_shell() {
    const TopoDS_Shape shell = open_box_shell();
    BRep_Builder b;
    b.UpdateVertex(TopoDS::Vertex(TopExp_Explorer(shell, TopAbs_VERTEX).Current()), 0.05);
    b.UpdateEdge(TopoDS::Edge(TopExp_Explorer(shell, TopAbs_EDGE).Current()), 0.02);
    return shell;
}

// A cylinder with two drilled holes and a cut through at a slant (ellipses).
TopoDS_Shape drilled_cylinder() {
    TopoDS_Shape s = BRepPrimAPI_MakeCylinder(20.0, 30.0).Shape();
    for (const double x : {-8.0, 8.0})
        s = BRepAlgoAPI_Cut(s, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 0, -1), gp::DZ()), 3.0, 32.0).Shape()).Shape();
    gp_Trsf tilt;
    tilt.SetRotation(gp_Ax1(gp_Pnt(0, 0, 25), gp::DX()), 0.4);
    const TopoDS_Shape slab =
        BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, 25), 100.0, 100.0, 40.0).Shape(), tilt).Shape();
    return BRepAlgoAPI_Cut(s, slab).Shape();
}

struct Case {
    const char* name;
    TopoDS_Shape shape;
    ExportSettings settings;
    const char* must_hold = nullptr;  // an entity our file must hold
};

std::vector<Case> generated_cases() {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Pnt(40, 0, 0), 7.5).Shape();
    const TopoDS_Shape cone = BRepPrimAPI_MakeCone(2.0, 6.0, 9.0).Shape();
    std::vector<TopoDS_Shape> box_faces;
    for (TopExp_Explorer e(box, TopAbs_FACE); e.More(); e.Next()) box_faces.push_back(e.Current());
    ExportSettings chinese;
    chinese.part_name = "托盘 底板's \\part";
    chinese.source_name = "托盘 底板.stl";
    ExportSettings inch;
    inch.unit = LengthUnit::Inch;
    ExportSettings cm;
    cm.unit = LengthUnit::Centimetre;
    return {
        {"box", box, {}, "PLANE("},
        {"reconstructed box", mesh_to_solid(box_mesh()).shape, {}, "MANIFOLD_SOLID_BREP("},
        {"drilled cylinder cut at a slant", drilled_cylinder(), {}, "ELLIPSE("},
        {"cylinder", BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(), cm, "CYLINDRICAL_SURFACE("},
        {"cone", cone, {}, "CONICAL_SURFACE("},
        {"cone cut along its axis",
         BRepAlgoAPI_Cut(BRepPrimAPI_MakeCone(2.0, 6.0, 9.0).Shape(), BRepPrimAPI_MakeBox(gp_Pnt(1, -10, -1), 10.0, 20.0, 11.0).Shape()).Shape(),
         {}, "HYPERBOLA("},
        {"sphere", sphere, {}, "VERTEX_LOOP("},
        {"torus", BRepPrimAPI_MakeTorus(12.0, 3.0).Shape(), inch, "TOROIDAL_SURFACE("},
        {"B-spline cylinder", BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape()).Shape(), {},
         "RATIONAL_B_SPLINE_SURFACE("},
        {"two bodies", compound_of({box, sphere}), chinese, "NEXT_ASSEMBLY_USAGE_OCCURRENCE("},
        {"open shell", open_box_shell(), {}, "OPEN_SHELL("},
        {"open shell with coarse tolerances", coarse_open_shell(), {}, "OPEN_SHELL("},
        {"a box and a coarse open shell", compound_of({box, coarse_open_shell()}), {}, "OPEN_SHELL("},
        {"loose faces", compound_of({box_faces[0], box_faces[3], box_faces[4]}), {}, "SHELL_BASED_SURFACE_MODEL("},
        {"one solid in a compound, non-ASCII name", compound_of({box}), chinese, "\\X2\\6258"},
        {"nested compounds: an assembly within the assembly",
         compound_of({compound_of({box, sphere}), compound_of({compound_of({cone})}), compound_of({open_box_shell(), BRepPrimAPI_MakeBox(gp_Pnt(50, 0, 0), 5.0, 5.0, 5.0).Shape()})}),
         chinese, "NEXT_ASSEMBLY_USAGE_OCCURRENCE('5'"},
        {"a compound of one compound of two bodies", compound_of({compound_of({box, sphere})}), {},
         "NEXT_ASSEMBLY_USAGE_OCCURRENCE('3'"},
    };
}

}  // namespace

// The trap of a formatter that writes "1.5.e-05": every real must read back
// exactly and carry one decimal point in its mantissa.
TEST(StepWriter, RealsReadBackExactlyWithAPointInTheMantissa) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0."}, {-0.0, "-0."}, {10.0, "10."}, {0.5, "0.5"}, {1.5e-05, "1.5E-05"}, {1e-07, "1.E-07"},
        {-2e300, "-2.E+300"}, {123456.789, "123456.789"}, {1e22, "1.E+22"}, {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5.E-324"}, {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
    };
    for (const auto& c : cases) {
        std::string s;
        append_step_real(s, c.value);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), c.value) << s;
    }
    // A sweep over magnitudes: one point before any exponent, exact reading,
    // and the layout of the standard library's shortest general form.
    for (double v = 1.234567890123e-30; v < 1e30; v *= 7.77) {
        for (const double x : {v, -v, std::nextafter(v, 0.0), std::nearbyint(v), v * 1e-3}) {
            std::string s;
            append_step_real(s, x);
            const std::string mantissa = s.substr(0, s.find('E'));
            EXPECT_EQ(std::count(mantissa.begin(), mantissa.end(), '.'), 1) << s;
            EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
            char buf[64];
            std::string general(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
            const std::size_t e = general.find('e');
            const std::string head = general.substr(0, e);
            std::string expected = head + (head.find('.') == std::string::npos ? "." : "");
            if (e != std::string::npos) expected += "E" + general.substr(e + 1);
            EXPECT_EQ(s, expected);
        }
    }
}

// Every generated shape, exported by our writer and by the kernel's, reads
// back as the same part.
TEST(StepWriter, GeneratedShapesReadBackAsTheKernelWritersDo) {
    ScratchDir dir;
    for (const Case& c : generated_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.shape.IsNull());
        const StepStreamResult direct = write_step_stream(c.shape, dir.file("direct.step"), {"p", "direct.step", "s", "d"});
        EXPECT_TRUE(direct.written) << direct.refusal;
        ExportSettings kernel = c.settings;
        kernel.kernel_step_writer = true;
        const std::string ours = export_step(c.shape, dir.file("ours/part.step"), c.settings);
        const std::string theirs = export_step(c.shape, dir.file("kernel/part.step"), kernel);
        if (c.must_hold) EXPECT_NE(read_file(ours).find(c.must_hold), std::string::npos) << c.must_hold;
        expect_same_part(ours, theirs);
    }
}

// Shapes the writer does not know are refused with a reason, and the export
// then takes the kernel's writer: the file is complete and reads back.
TEST(StepWriter, UnknownShapesAreRefusedAndTheKernelWritesThem) {
    ScratchDir dir;
    gp_Trsf mirror;
    mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    BRep_Builder builder;
    TopoDS_Compound empty;
    builder.MakeCompound(empty);
    const TopoDS_Shape edge = TopExp_Explorer(box, TopAbs_EDGE).Current();
    const struct {
        const char* name;
        TopoDS_Shape shape;
    } cases[] = {
        {"mirrored box, left-handed planes", BRepBuilderAPI_Transform(box, mirror, Standard_True).Shape()},
        {"an empty compound beside a body", compound_of({box, empty})},
        {"a loose edge", edge},
        {"a cone narrowing along its axis", BRepPrimAPI_MakeCone(6.0, 2.0, 9.0).Shape()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StepStreamResult direct = write_step_stream(c.shape, dir.file("direct.step"), {"p", "direct.step", "s", "d"});
        EXPECT_FALSE(direct.written);
        EXPECT_FALSE(direct.refusal.empty());
        ExportSettings kernel;
        kernel.kernel_step_writer = true;
        expect_same_part(export_step(c.shape, dir.file("ours/part.step")),
                         export_step(c.shape, dir.file("kernel/part.step"), kernel));
    }
}

// A torus whose minor radius (5) exceeds its major one (2) crosses itself on
// its axis: its outer part (an apple) is where 2 + 5 cos v >= 0, its inner
// part (a lemon) elsewhere. The kernel's writer approximates such a torus by
// a B-spline surface of revolution; ours reads back as the torus itself.
TopoDS_Face spindle_torus_face(double v0, double v1, double u1 = 2.0) {
    const Handle(Geom_ToroidalSurface) torus =
        new Geom_ToroidalSurface(gp_Ax3(gp_Pnt(1, 2, 3), gp::DZ(), gp::DX()), 2.0, 5.0);
    return BRepBuilderAPI_MakeFace(torus, 0.3, u1, v0, v1, 1e-7).Face();
}

TEST(StepWriter, SpindleToriReadBackAsTheSameTorus) {
    ScratchDir dir;
    const struct {
        const char* name;
        TopoDS_Shape shape;
        const char* must_hold;
    } cases[] = {
        {"a patch of the apple", spindle_torus_face(-1.0, 1.0), "2.,5.,.T.)"},
        {"a patch of the lemon", spindle_torus_face(2.5, 3.5), "2.,5.,.F.)"},
        {"both patches and a box", compound_of({spindle_torus_face(-1.0, 1.0), spindle_torus_face(2.5, 3.5, 6.0),
                                                BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape()}),
         "2.,5.,.F.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.shape.IsNull());
        const StepStreamResult direct = write_step_stream(c.shape, dir.file("direct.step"), {"p", "direct.step", "s", "d"});
        EXPECT_TRUE(direct.written) << direct.refusal;
        ExportSettings kernel;
        kernel.kernel_step_writer = true;
        const std::string ours = export_step(c.shape, dir.file("ours/part.step"));
        EXPECT_NE(read_file(ours).find(c.must_hold), std::string::npos) << c.must_hold;
        expect_reads_back_as(ours, c.shape);
        // The kernel's file holds the same bodies and products, on its
        // approximation of the torus.
        const ReadBack a = read_back(ours), k = read_back(export_step(c.shape, dir.file("kernel/part.step"), kernel));
        for (const TopAbs_ShapeEnum kind : {TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE})
            EXPECT_EQ(count(a.shape, kind), count(k.shape, kind)) << "shape kind " << kind;
        EXPECT_EQ(a.products, k.products);
        EXPECT_TRUE(close(volume(a.shape), volume(k.shape), 1e-6)) << volume(a.shape) << " vs " << volume(k.shape);
    }
}

// A few small shared meshes, converted with the features on (true cylinders
// among the faces), read back the same both ways.
TEST(StepWriter, SharedMeshesReadBackAsTheKernelWritersDo) {
    if (!have_shared_meshes()) GTEST_SKIP() << "shared meshes not present";
    ScratchDir dir;
    for (const char* name : {"cylinder.stl", "truth/drilled-block_a24.stl", "soup.stl"}) {
        SCOPED_TRACE(name);
        const Mesh mesh = repair_mesh(load_mesh(shared_mesh(name))).mesh;
        ConvertResult r = mesh_to_solid(mesh);
        if (r.is_solid) _apply_feature_recognition(r, mesh, r.sew_tolerance, nullptr);
        ASSERT_FALSE(r.shape.IsNull());
        ExportSettings kernel;
        kernel.kernel_step_writer = true;
        const StepStreamResult direct = write_step_stream(r.shape, dir.file("direct.step"), {"p", "direct.step", "s", "d"});
        EXPECT_TRUE(direct.written) << direct.refusal;
        expect_same_part(export_step(r.shape, dir.file("ours/part.step")),
                         export_step(r.shape, dir.file("kernel/part.step"), kernel), r.shape);
    }
}
