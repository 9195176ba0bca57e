// What the exported STEP and IGES files declare: the length unit (coordinates
// unscaled), the names of the part and of the file, and the writers' kernel
// parameters left as they were found. Files are read back with the kernel's
// own readers.

#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/convert/step_text.h"
#include "core/features/shape_validity.h"
#include "core/pipeline/pipeline.h"
#include "spine_fixtures.h"

#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_StepModel.hxx>
#include <TDF_LabelSequence.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TCollection_AsciiString.hxx>
#include <UnitsMethods.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Volume of box_mesh() in the mesh's own units; the tests multiply it by the cube of the unit's
// length in millimetres.
constexpr double BOX_VOLUME = 10.0 * 20.0 * 30.0;

// STEP read back in millimetres (the reader converts from the declared unit).
double step_volume_mm(const std::string& path) {
    STEPControl_Reader r;
    EXPECT_EQ(r.ReadFile(path.c_str()), IFSelect_RetDone);
    r.TransferRoots();
    return _shape_volume(r.OneShape());
}

double iges_volume_mm(const std::string& path) {
    IGESControl_Reader r;
    EXPECT_EQ(r.ReadFile(path.c_str()), IFSelect_RetDone);
    r.TransferRoots();
    return _shape_volume(r.OneShape());
}

// Without a replacement character the conversion yields UTF-8, so Chinese names can be compared
// directly with the string literals of the tests.
std::string utf8(const TCollection_ExtendedString& s) { return TCollection_AsciiString(s).ToCString(); }
// A null handle gets its own marker, so that a field that is absent does not compare equal to one
// that is present but empty.
std::string str(const Handle(TCollection_HAsciiString)& s) { return s.IsNull() ? "<null>" : s->ToCString(); }

std::string label_name(const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    return label.FindAttribute(TDataStd_Name::GetID(), name) ? utf8(name->Get()) : "<unnamed>";
}

// A STEP file read into an XDE document: its header and its named shapes.
struct StepDocument {
    // Fields that cannot be read as expected hold a marker in angle brackets, such as <null> or
    // <0>, so a failed comparison shows what was found instead.
    std::string header_name, originating_system, preprocessor, author, organisation, description;
    std::string top_name;
    std::vector<std::pair<std::string, double>> components;  // name of the body, its volume
};

StepDocument read_step_document(const std::string& path) {
    StepDocument d;
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    STEPCAFControl_Reader reader;
    // Has to be set before Transfer, which is the step that attaches the names to the labels of
    // the document.
    reader.SetNameMode(true);
    EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    EXPECT_TRUE(reader.Transfer(doc));
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    TDF_LabelSequence free;
    // Free shapes are those no other shape refers to, so a file with a single part yields exactly
    // one label. The length is tested again below because EXPECT carries on after a failure and
    // label 1 of an empty sequence must not be read.
    shapes->GetFreeShapes(free);
    EXPECT_EQ(free.Length(), 1);
    if (free.Length() >= 1) {
        d.top_name = label_name(free(1));
        TDF_LabelSequence components;
        // A part that is not an assembly has no components, so the list stays empty for a single
        // body.
        shapes->GetComponents(free(1), components);
        for (const TDF_Label& c : components) {
            TDF_Label body;
            // A component is a placed use of a body, not the body itself. Its label leads to the
            // one holding the shape, and both are expected to carry the same name.
            EXPECT_TRUE(shapes->GetReferredShape(c, body));
            EXPECT_EQ(label_name(c), label_name(body)) << "the use of a body carries its name";
            d.components.emplace_back(label_name(body), _shape_volume(shapes->GetShape(body)));
        }
    }
    // The header entities belong to the STEP model, not to the XDE document, so they are fetched
    // from the session of the reader that loaded the file.
    const auto model = Handle(StepData_StepModel)::DownCast(reader.ChangeReader().WS()->Model());
    APIHeaderSection_MakeHeader header(model);
    d.header_name = str(header.Name());
    d.originating_system = str(header.OriginatingSystem());
    d.preprocessor = str(header.PreprocessorVersion());
    // Exactly one author entry is expected, possibly empty. With another count the result is that
    // count in brackets, so a list with no entry gives <0> and differs from one entry holding an
    // empty string.
    d.author = header.NbAuthor() == 1 ? str(header.AuthorValue(1)) : "<" + std::to_string(header.NbAuthor()) + ">";
    d.organisation =
        header.NbOrganization() == 1 ? str(header.OrganizationValue(1)) : "<" + std::to_string(header.NbOrganization()) + ">";
    d.description = header.NbDescription() >= 1 ? str(header.DescriptionValue(1)) : "<none>";
    return d;
}

// The global section is part of the file's model and is there once the file is read; no shapes
// need to be transferred.
IGESData_GlobalSection read_iges_global_section(const std::string& path) {
    IGESControl_Reader r;
    EXPECT_EQ(r.ReadFile(path.c_str()), IFSelect_RetDone);
    return r.IGESModel()->GlobalSection();
}

// Expected in both formats as the originating system and as the preprocessor or interface version.
// The text includes the program and kernel versions, so it has to change along with either of
// them.
std::string system_name() { return "Corvane 0.5.1 (Open CASCADE 7.6)"; }

// The writer's time stamps are the only text that differs between two runs.
std::string masked_time(const std::string& text) {
    static const std::regex step_time("'[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}'");
    // IGES strings carry their length in front: 8 digits, a dot and 6 digits make the 15
    // characters announced by 15H.
    static const std::regex iges_time("15H[0-9]{8}\\.[0-9]{6}");
    return std::regex_replace(std::regex_replace(text, step_time, "'<time>'"), iges_time, "15H<time>");
}

}  // namespace

TEST(ExportUnit, EveryUnitIsDeclaredAndTheCoordinatesStayUnscaled) {
    ScratchDir dir;
    const ConvertResult r = mesh_to_solid(box_mesh());
    ASSERT_NEAR(r.solid_volume, BOX_VOLUME, 1e-9);
    for (const LengthUnitInfo& u : length_units()) {
        SCOPED_TRACE(u.option);
        // Lengths scale by the unit, volumes by its cube: for inches 25.4^3 = 16387.064, so the
        // box of 6000 reads back as 98,322,384 cubic millimetres.
        const double expected = BOX_VOLUME * u.millimetres * u.millimetres * u.millimetres;
        const std::string step = export_step(r.shape, dir.file(std::string("b_") + u.option + ".step"), {u.unit});
        const std::string iges = export_iges(r.shape, dir.file(std::string("b_") + u.option + ".igs"), {u.unit});
        EXPECT_NEAR(step_volume_mm(step), expected, 1e-6 * expected);
        EXPECT_NEAR(iges_volume_mm(iges), expected, 1e-6 * expected);
        // The coordinates themselves are the mesh's: the far corner is written as 10, 20, 30.
        EXPECT_NE(read_file(step).find("CARTESIAN_POINT('',(10.,20.,30.))"), std::string::npos);
        // The IGES unit is declared twice, as a number and as a name, and the two must agree.
        // MaxCoord is the largest coordinate in file units, so it stays 30 whatever the unit is.
        const IGESData_GlobalSection gs = read_iges_global_section(iges);
        EXPECT_EQ(gs.UnitFlag(), u.kernel_code);
        EXPECT_EQ(str(gs.UnitName()), u.iges_name);
        EXPECT_DOUBLE_EQ(gs.MaxCoord(), 30.0);
    }
}

TEST(ExportUnit, DefaultIsMillimetreAndWritesTheSameBytes) {
    // Two directories allow both exports to use the same file name. The name is written into the
    // file, so different names would make the bytes differ.
    ScratchDir a, b;
    const ConvertResult r = mesh_to_solid(box_mesh());
    for (const char* name : {"part.step", "part.igs"}) {
        SCOPED_TRACE(name);
        const bool step = std::string(name).find(".step") != std::string::npos;
        const std::string plain = step ? export_step(r.shape, a.file(name)) : export_iges(r.shape, a.file(name));
        const std::string mm = step ? export_step(r.shape, b.file(name), {LengthUnit::Millimetre})
                                    : export_iges(r.shape, b.file(name), {LengthUnit::Millimetre});
        EXPECT_EQ(masked_time(read_file(plain)), masked_time(read_file(mm)));
        // Proves that the mask matched a time stamp. If the stamp's format changed, the comparison
        // above would depend on both exports falling in the same second.
        EXPECT_NE(masked_time(read_file(plain)).find("<time>"), std::string::npos);
    }
    // Millimetres are declared as an SI unit with a prefix. A conversion-based unit is how STEP
    // expresses units outside the SI, such as the inch, and must not appear here.
    EXPECT_NE(read_file(a.file("part.step")).find("SI_UNIT(.MILLI.,.METRE.)"), std::string::npos);
    EXPECT_EQ(read_file(a.file("part.step")).find("CONVERSION_BASED_UNIT"), std::string::npos);
}

TEST(ExportUnit, WriterSettingsAreRestoredAfterEveryExport) {
    ScratchDir dir;
    const ConvertResult r = mesh_to_solid(box_mesh());
    ExportSettings kernel;
    // This first round has to come before the snapshot, since a parameter can be read or set only
    // after it has been defined.
    kernel.kernel_step_writer = true;
    export_step(r.shape, dir.file("warm.step"), kernel);  // the kernel's writers define their parameters
    export_iges(r.shape, dir.file("warm.igs"));
    const char* const names[] = {"write.step.schema", "write.surfacecurve.mode", "write.step.unit",
                                 "xstep.cascade.unit", "write.iges.brep.mode", "write.iges.unit"};
    std::vector<std::string> before;
    // The values are copied into strings because CVal returns a pointer to the kernel's own
    // storage, which later calls may change.
    for (const char* n : names) before.push_back(Interface_Static::CVal(n));
    // Someone else's settings, unlike anything an export sets.
    ASSERT_TRUE(Interface_Static::SetCVal("write.step.unit", "KM"));
    ASSERT_TRUE(Interface_Static::SetCVal("write.iges.unit", "MI"));
    // The expected values are read back after the change, not written out here, so the loop
    // compares with what the kernel really holds, including the four parameters this test did not
    // touch.
    const std::vector<std::string> theirs = [&] {
        std::vector<std::string> v;
        for (const char* n : names) v.push_back(Interface_Static::CVal(n));
        return v;
    }();
    // The kernel keeps this length unit as a separate global number beside the named parameters,
    // so it is compared on its own.
    const double cascade = UnitsMethods::GetCasCadeLengthUnit();
    for (const LengthUnit unit : {LengthUnit::Inch, LengthUnit::Metre}) {
        ExportSettings settings{unit};
        export_step(r.shape, dir.file("x.step"), settings);
        // Each round covers three export paths: STEP with the default settings, STEP through the
        // kernel's writer, and IGES. The parameters are compared after all three.
        settings.kernel_step_writer = true;  // the kernel's writer and its parameters
        export_step(r.shape, dir.file("x.step"), settings);
        export_iges(r.shape, dir.file("x.igs"), {unit});
        for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(Interface_Static::CVal(names[i]), theirs[i]) << names[i];
        EXPECT_DOUBLE_EQ(UnitsMethods::GetCasCadeLengthUnit(), cascade);
    }
    // The parameters are global to the process, so the KM and MI set above would otherwise reach
    // the tests that run after this one.
    for (std::size_t i = 0; i < std::size(names); ++i) Interface_Static::SetCVal(names[i], before[i].c_str());
    // An inch export leaves nothing behind: the next default export is in millimetres.
    export_step(r.shape, dir.file("in.step"), {LengthUnit::Inch});
    // Had the inch setting survived, this volume would come out about 16387 times too large.
    EXPECT_NEAR(step_volume_mm(export_step(r.shape, dir.file("after.step"))), BOX_VOLUME, 1e-6 * BOX_VOLUME);
    EXPECT_NEAR(iges_volume_mm(export_iges(r.shape, dir.file("after.igs"))), BOX_VOLUME, 1e-6 * BOX_VOLUME);
}

TEST(ExportNames, StepAndIgesNameThePartAndTheFile) {
    // One stem is plain ASCII, the other has Chinese characters and a space, so names are tested
    // with and without escaping.
    for (const std::string stem : {"1002_tray_bottom", "托盘 底板"}) {
        SCOPED_TRACE(stem);
        ScratchDir dir;
        const std::string stl = dir.write(stem + ".stl", ascii_stl(box_mesh()));
        // The STEP file's name differs from the mesh's. This shows that the part is named after
        // the mesh while the header carries the name of the output file.
        const std::string step = dir.file("输出 " + stem + ".step"), iges = dir.file(stem + ".igs");
        run_conversion(stl, step);
        run_conversion(stl, iges);

        const StepDocument d = read_step_document(step);
        EXPECT_EQ(d.top_name, stem);
        // A single body is written as the part itself, not as an assembly with one component.
        EXPECT_TRUE(d.components.empty());
        EXPECT_EQ(d.header_name, "输出 " + stem + ".step");
        EXPECT_EQ(d.originating_system, system_name());
        EXPECT_EQ(d.preprocessor, system_name());
        EXPECT_EQ(d.author, "");
        EXPECT_EQ(d.organisation, "");
        EXPECT_EQ(d.description, "Solid converted from a triangle mesh (" + stem + ".stl)");
        // Only ASCII in the file: non-ASCII text is escaped, never raw bytes.
        const std::string text = read_file(step);
        // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be
        // negative and would pass the comparison.
        for (unsigned char c : text) ASSERT_LT(c, 0x80);
        EXPECT_NE(text.find("'\\X2\\8F9351FA\\X0\\ "), std::string::npos);  // 输出
        EXPECT_EQ(text.find("Open CASCADE STEP translator"), std::string::npos);

        // The IGES text fields are read through the kernel's reader, so the names are compared as
        // decoded text and not as raw bytes of the file.
        const IGESData_GlobalSection gs = read_iges_global_section(iges);
        EXPECT_EQ(str(gs.SendName()), stem);
        EXPECT_EQ(str(gs.ReceiveName()), stem);
        EXPECT_EQ(str(gs.FileName()), stem + ".igs");
        EXPECT_EQ(str(gs.SystemId()), system_name());
        EXPECT_EQ(str(gs.InterfaceVersion()), system_name());
        EXPECT_TRUE(gs.AuthorName().IsNull() || gs.AuthorName()->IsEmpty()) << str(gs.AuthorName());
        EXPECT_TRUE(gs.CompanyName().IsNull() || gs.CompanyName()->IsEmpty()) << str(gs.CompanyName());
        EXPECT_NEAR(iges_volume_mm(iges), BOX_VOLUME, 1e-6 * BOX_VOLUME);
    }
}

TEST(ExportNames, EveryBodyOfSeveralIsNamedInTheSameStructure) {
    ScratchDir dir;
    // The second box measures 5 x 5 x 5 = 125 and starts at x = 50, well clear of the first, which
    // ends at x = 10. The two volumes differ, so each body can be recognised by its volume.
    const Mesh two = fixtures::join(box_mesh(), box_mesh(Vec3(50, 0, 0), Vec3(55, 5, 5)));
    const std::string stl = dir.write("两件 part.stl", ascii_stl(two));
    const std::string step = dir.file("p.step");
    run_conversion(stl, step);
    const StepDocument d = read_step_document(step);
    EXPECT_EQ(d.top_name, "两件 part");
    ASSERT_EQ(d.components.size(), 2u);
    std::set<std::string> names;
    // Names and volumes are gathered in sorted containers, so this part of the test does not
    // depend on the order in which the reader lists the components.
    std::multiset<long> volumes;
    for (const auto& [name, volume] : d.components) {
        names.insert(name);
        volumes.insert(std::lround(volume));
    }
    EXPECT_EQ(names, (std::set<std::string>{"两件 part_1", "两件 part_2"}));
    EXPECT_EQ(volumes, (std::multiset<long>{125, 6000}));
    // "_k" is the k-th body of the shape.
    const ConvertResult bodies = mesh_to_solid(two);
    // The explorer's order of the solids is the numbering that the name suffixes must follow.
    std::vector<long> in_order;
    for (TopExp_Explorer e(bodies.shape, TopAbs_SOLID); e.More(); e.Next())
        in_order.push_back(std::lround(_shape_volume(e.Current())));
    const StepDocument named = read_step_document(export_step(bodies.shape, dir.file("two.step")));
    // Has to hold before the loop, which turns the last character of a name into an index: '1'
    // gives 0 and '2' gives 1.
    ASSERT_EQ(in_order.size(), 2u);
    for (const auto& [name, volume] : named.components)
        EXPECT_EQ(std::lround(volume), in_order[name.back() - '1']) << name;
    // A mesh that never closed is not called a solid.
    Mesh open = box_mesh();
    // Removing two triangles leaves an opening, so the conversion ends with a shell instead of a
    // solid. This direct export is given no mesh name, so the description has no file name in
    // brackets either.
    open.faces.pop_back();
    open.faces.pop_back();
    const ConvertResult shell = mesh_to_solid(open);
    ASSERT_FALSE(shell.is_solid);
    EXPECT_EQ(read_step_document(export_step(shell.shape, dir.file("open.step"))).description,
              "Surface model converted from a triangle mesh");
    // Direct calls without a part name use the output file's stem.
    const ConvertResult r = mesh_to_solid(box_mesh());
    EXPECT_EQ(read_step_document(export_step(r.shape, dir.file("plain.step"))).top_name, "plain");
}

TEST(StepText, NonAsciiLiteralsGetTheFormatsEscapes) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"ascii untouched", "#1 = PRODUCT('a''b\\\\c','x\n y',$);\n", "#1 = PRODUCT('a''b\\\\c','x\n y',$);\n"},
        {"one run", "P('托盘 底板')", "P('\\X2\\625876D8\\X0\\ \\X2\\5E95677F\\X0\\')"},
        {"quote beside", "P('it''s 盘')", "P('it''s \\X2\\76D8\\X0\\')"},
        {"line break inside a character", "P('\xe6\x89\n\x98x')", "P('\\X2\\6258\\X0\\x')"},
        {"outside the basic plane", "P('\xf0\x9f\x98\x80')", "P('\\X4\\0001F600\\X0\\')"},
        {"invalid byte", "P('a\xff')", "P('a\\X2\\FFFD\\X0\\')"},
        {"truncated sequence at the end", "P('\xe6\x89", "P('\\X2\\FFFDFFFD\\X0\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_step_non_ascii(c.in), c.out) << c.name;
}

namespace {

// The kernel's own STEP writer with the settings an export uses.
std::string kernel_step_text(const TopoDS_Shape& shape, const std::string& path) {
    // Defines the STEP parameters; the old values below can be read only after this.
    STEPControl_Controller::Init();
    const std::string schema = Interface_Static::CVal("write.step.schema");
    const int curves = Interface_Static::IVal("write.surfacecurve.mode");
    Interface_Static::SetCVal("write.step.schema", "AP214");
    // Mode 0 leaves out the curves in the parameter space of the surfaces, which would otherwise
    // add entities to the data section.
    Interface_Static::SetIVal("write.surfacecurve.mode", 0);
    // Created after the settings are in place, because the writer's model takes its schema when it
    // is set up.
    STEPControl_Writer w;
    w.Transfer(shape, STEPControl_AsIs);
    w.Write(path.c_str());
    // The old values go back before the export under test runs, so it cannot pick up AP214 or the
    // curve mode from this reference run.
    Interface_Static::SetCVal("write.step.schema", schema.c_str());
    Interface_Static::SetIVal("write.surfacecurve.mode", curves);
    return read_file(path);
}

// The data section with every string literal emptied and the writer's
// line breaks inside entities (which follow the texts' lengths) dropped:
// what remains is the geometry and topology, entity by entity, in the file's
// own numbering.
std::string data_without_texts(const std::string& part21) {
    // A continuation line starts with spaces, while a new entity starts right after the line
    // break, so the breaks between entities survive.
    static const std::regex literal("'[^']*'"), continuation("\n +");
    const std::size_t data = part21.find("DATA;");
    // Literals are emptied first because they may themselves contain line breaks. The header is
    // cut off beforehand, as it differs by file name and time; without a DATA section the whole
    // text is compared.
    const std::string texts_emptied =
        std::regex_replace(data == std::string::npos ? part21 : part21.substr(data), literal, "''");
    return std::regex_replace(texts_emptied, continuation, "");
}

// A square face with a triangular hole whose corner touches the outer
// boundary: its two wires share a vertex.
TopoDS_Face face_with_wires_sharing_a_vertex() {
    const auto v = [](double x, double y) { return BRepBuilderAPI_MakeVertex(gp_Pnt(x, y, 0)).Vertex(); };
    // The vertex touch lies at (5, 0) on the bottom side, between a and b. The same vertex object
    // goes into both wires; a second vertex at the same point would not count as shared.
    const TopoDS_Vertex a = v(0, 0), touch = v(5, 0), b = v(10, 0), c = v(10, 10), d = v(0, 10), p = v(7, 5),
                        q = v(3, 5);
    const auto e = [](const TopoDS_Vertex& from, const TopoDS_Vertex& to) {
        return BRepBuilderAPI_MakeEdge(from, to).Edge();
    };
    BRepBuilderAPI_MakeWire outer;
    for (const TopoDS_Edge& edge : {e(a, touch), e(touch, b), e(b, c), e(c, d), e(d, a)}) outer.Add(edge);
    BRepBuilderAPI_MakeWire inner;
    // The hole runs clockwise, (5, 0) to (3, 5) to (7, 5), against the counter-clockwise outline.
    // The face takes an added wire with the orientation it has, so the direction must be right
    // here.
    for (const TopoDS_Edge& edge : {e(touch, q), e(q, p), e(p, touch)}) inner.Add(edge);
    BRepBuilderAPI_MakeFace face(gp_Pln(gp::XOY()), outer.Wire());
    face.Add(inner.Wire());
    return face.Face();
}

}  // namespace

// Where the kernel's writer writes (asked for, or for shapes our own writer
// leaves to it) the export writes what that writer writes, entity for
// entity, also for shapes the writer reworks before writing (left-handed
// surfaces turned right-handed, a vertex shared by two wires of a face split
// in two).
TEST(ExportStep, TheKernelsPathWritesTheKernelWritersOwnGeometryAndTopology) {
    ScratchDir dir;
    gp_Trsf mirror;
    // Mirrors in the plane x = 0, whose normal is the given axis. A reflection turns right-handed
    // coordinate systems into left-handed ones, which is what the third case needs.
    mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    const struct {
        const char* name;
        TopoDS_Shape shape;
        bool left_to_the_kernel;  // even when not asked for
    } cases[] = {
        {"reconstructed box", mesh_to_solid(box_mesh()).shape, false},
        {"cylinder", BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape(), false},
        {"mirrored box, left-handed planes", BRepBuilderAPI_Transform(box, mirror, Standard_True).Shape(), true},
        {"face whose wires share a vertex", face_with_wires_sharing_a_vertex(), true},
    };
    ExportSettings kernel_writer;
    kernel_writer.kernel_step_writer = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is written anew for each shape, and both sides pass through the same
        // filter, so a difference left over lies in the entities or their numbering.
        const std::string kernel = data_without_texts(kernel_step_text(c.shape, dir.file("kernel.step")));
        EXPECT_EQ(data_without_texts(read_file(export_step(c.shape, dir.file("asked.step"), kernel_writer))), kernel);
        // The default path is compared only for shapes that our own writer hands over; the first
        // two are compared only when the kernel's writer is asked for.
        if (c.left_to_the_kernel)
            EXPECT_EQ(data_without_texts(read_file(export_step(c.shape, dir.file("ours.step")))), kernel);
    }
}
