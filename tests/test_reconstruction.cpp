// Mesh-to-solid reconstruction, summary texts and export.

#include "core/convert/exporters.h"
#include "core/convert/local_sewing.h"
#include "core/convert/mesh_to_solid.h"
#include "core/convert/tolerance_ladder.h"
#include "core/errors.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/mesh_io/stl_reader.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "spine_fixtures.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Face.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace corvane;
using namespace corvane::testing;

namespace {

double volume_of(const TopoDS_Shape& s) {
    GProp_GProps p;
    BRepGProp::VolumeProperties(s, p);
    return p.Mass();
}

int count(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
    int n = 0;
    for (TopExp_Explorer ex(s, kind); ex.More(); ex.Next()) ++n;
    return n;
}

// A box with one triangle missing: sewing can never close it.
Mesh open_box() {
    Mesh m = box_mesh();
    m.faces.pop_back();
    return m;
}

}  // namespace

TEST(Reconstruction, KeepingRuleOfTheToleranceLadder) {
    struct Case {
        std::vector<long long> free_edges;
        std::size_t kept;
    } cases[] = {
        {{12, 12, 7, 9}, 2},  // fewest wins although a larger tolerance was tried after it
        {{5, 5, 5, 5}, 0},    // a tie keeps the earlier, smaller tolerance
        {{3, 0}, 1},          // zero free edges ends the ladder
        {{0}, 0},
        {{9, 4, 4, 1}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(keep_sewing_attempt(c.free_edges), c.kept);
}

TEST(Reconstruction, LadderPerModeAndUnknownModeFallsBackToStandard) {
    EXPECT_EQ(tolerance_ladder("fine"), (std::vector<double>{2e-05, 0.0001, 0.0005}));
    EXPECT_EQ(tolerance_ladder("coarse"), (std::vector<double>{0.001, 0.005, 0.02, 0.05}));
    EXPECT_EQ(tolerance_ladder("weird"), tolerance_ladder("standard"));
    // Extents vector of length 100 (a 0 x 60 x 80 box is flat; use 60 x 80 x 0+...).
    const Mesh m = box_mesh(Vec3(0, 0, 0), Vec3(0.0001, 60, 80));
    EXPECT_NEAR(mesh_diagonal(m), 100.0, 1e-6);
    const ConvertResult r = mesh_to_solid(m, "standard");
    EXPECT_NEAR(r.sew_tolerance, 0.0001 * 100.0, 1e-9);
}

TEST(Reconstruction, ClosedMeshBecomesOneValidSolidInsideACompound) {
    std::vector<int> progress;
    const Mesh m = icosphere(2, 10.0);
    const ConvertResult r = mesh_to_solid(m, "standard",
                                          [&](int p, const std::string&) { progress.push_back(p); });
    EXPECT_TRUE(r.is_solid);
    EXPECT_TRUE(r.is_valid);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.solid_count, 1);
    EXPECT_EQ(r.face_count, 320);
    EXPECT_EQ(r.free_edges, 0);
    EXPECT_EQ(r.shape.ShapeType(), TopAbs_COMPOUND);
    EXPECT_NEAR(r.solid_volume, mesh_volume(m), 1e-9 * r.solid_volume);
    EXPECT_NEAR(r.volume_delta_pct, 0.0, 1e-9);
    ASSERT_GE(progress.size(), 6u);
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress[1], 10);
    const std::vector<int> tail(progress.end() - 4, progress.end());
    EXPECT_EQ(tail, (std::vector<int>{80, 75, 84, 88}));
    for (std::size_t i = 1; i + 4 < progress.size(); ++i) EXPECT_TRUE(progress[i] >= 10 && progress[i] <= 79);
    EXPECT_LT(progress.size(), 4u + 40u);
}

TEST(Reconstruction, CoplanarTrianglesMergeAndSeparateBodiesStaySeparate) {
    Mesh two = box_mesh();
    const Mesh other = box_mesh(Vec3(20, 0, 0), Vec3(25, 5, 5));
    const int base = static_cast<int>(two.vertices.size());
    two.vertices.insert(two.vertices.end(), other.vertices.begin(), other.vertices.end());
    for (Tri f : other.faces) two.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    const ConvertResult r = mesh_to_solid(two);
    EXPECT_EQ(r.solid_count, 2);
    EXPECT_EQ(r.face_count, 12);  // 6 + 6 after merging the triangle pairs
    EXPECT_TRUE(r.is_valid);
    EXPECT_NEAR(r.solid_volume, 6000.0 + 125.0, 1e-6);
}

TEST(Reconstruction, InsideOutMeshStillGivesAPositiveSolid) {
    Mesh m = box_mesh();
    for (Tri& f : m.faces) std::swap(f[1], f[2]);
    const ConvertResult r = mesh_to_solid(m);
    EXPECT_TRUE(r.is_solid);
    EXPECT_LT(r.mesh_volume, 0.0);
    EXPECT_NEAR(r.solid_volume, 6000.0, 1e-6);
    EXPECT_EQ(r.volume_delta_pct, 0.0);
    EXPECT_EQ(r.summary_lines()[2], "体积: 6000（与网格偏差 +0.000%）");
}

// An open sheet that dips below its rim, closed by the repair's cap across
// the rim: the shell crosses itself along a ring and, as wound, encloses a
// positive volume (more of the sheet is above the cap than below). The
// kernel classified it from a point far away as inside out and turned it:
// the solid came back valid with the mesh's volume negated (and a volume
// deviation of "+0.000%").
TEST(Reconstruction, ShellCrossingItselfKeepsTheWayItEnclosesAPositiveVolume) {
    for (const auto& [rings, depth] : {std::pair{6, 1.0}, std::pair{8, 0.5}}) {
        SCOPED_TRACE(std::to_string(rings) + " rings, depth " + std::to_string(depth));
        Mesh sheet;
        const int k = 24;
        const double rim = 5.0;
        const auto height = [&](double r) { return -depth * std::sin(2.0 * M_PI * r / rim); };
        sheet.vertices.push_back(Vec3(0.0, 0.0, height(0.0)));
        for (int i = 1; i <= rings; ++i)
            for (int j = 0; j < k; ++j) {
                const double r = rim * i / rings, t = 2.0 * M_PI * j / k;
                sheet.vertices.push_back(Vec3(r * std::cos(t), r * std::sin(t), height(r)));
            }
        const auto at = [&](int i, int j) { return i == 0 ? 0 : 1 + (i - 1) * k + j % k; };
        for (int j = 0; j < k; ++j) sheet.faces.push_back({0, at(1, j), at(1, j + 1)});
        for (int i = 1; i < rings; ++i)
            for (int j = 0; j < k; ++j) {
                sheet.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                sheet.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        const RepairOutput repaired = repair_mesh(sheet);
        ASSERT_TRUE(repaired.report.watertight);
        const double enclosed = mesh_volume(repaired.mesh);
        ASSERT_GT(enclosed, 1.0);
        const ConvertResult r = mesh_to_solid(repaired.mesh);
        EXPECT_TRUE(r.is_solid);
        EXPECT_NEAR(r.solid_volume, enclosed, 1e-9 * enclosed);
        EXPECT_NEAR(volume_of(r.shape), enclosed, 1e-6 * enclosed);
    }
}

TEST(Reconstruction, UnweldedMeshIsSewnByTheLadder) {
    std::vector<int> progress;
    const ConvertResult r = mesh_to_solid(unwelded(box_mesh()), "standard",
                                          [&](int p, const std::string&) { progress.push_back(p); });
    EXPECT_TRUE(r.is_solid);
    EXPECT_TRUE(r.closed);
    EXPECT_NEAR(r.sew_tolerance, 0.0001 * std::sqrt(10.0 * 10 + 400 + 900), 1e-12);
    EXPECT_EQ(r.mesh_volume, 0.0);  // not watertight as given
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 75), 1);
}

TEST(Reconstruction, OpenMeshIsKeptAsAShellWithItsNotes) {
    std::vector<int> progress;
    const ConvertResult r = mesh_to_solid(open_box(), "fine",
                                          [&](int p, const std::string&) { progress.push_back(p); });
    EXPECT_FALSE(r.is_solid);
    EXPECT_FALSE(r.closed);
    EXPECT_FALSE(r.is_valid);
    EXPECT_EQ(r.free_edges, 3);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 75), 3);  // every rung tried
    EXPECT_EQ(progress.back(), 88);
    EXPECT_NEAR(r.sew_tolerance, 2e-05 * mesh_diagonal(open_box()), 1e-12);  // tie keeps the first
    const auto lines = r.summary_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "⚠️ 未能完全闭合，已按面集/壳导出（STEP 仍可打开，但不是实体）");
    EXPECT_EQ(lines[2], "体积: 0");
    EXPECT_EQ(lines[3], "⚠️ BRepCheck 检测到几何瑕疵，多数 CAD 仍可正常打开编辑");
    char tol[32];
    std::snprintf(tol, sizeof tol, "%.6g", r.sew_tolerance);
    EXPECT_EQ(lines[4], std::string("最大容差 ") + tol + " 下仍有 3 条自由边（破洞），未形成封闭外壳");
}

TEST(Reconstruction, LooseTrianglesFormNoShell) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    m.faces = {{0, 1, 2}, {3, 4, 5}};
    std::vector<int> progress;
    const ConvertResult r = mesh_to_solid(m, "standard",
                                          [&](int p, const std::string&) { progress.push_back(p); });
    EXPECT_EQ(r.face_count, 2);
    EXPECT_FALSE(r.is_solid);
    EXPECT_EQ(r.notes, (std::vector<std::string>{"网格破洞过多，缝合后没有形成外壳"}));
    EXPECT_NE(progress.back(), 88);
}

TEST(Reconstruction, SummaryLines) {
    ConvertResult r;
    r.is_solid = true;
    r.is_valid = true;
    r.face_count = 12;
    r.sew_tolerance = 0.0374166;
    r.elapsed_s = 1.25;
    r.solid_volume = 6000.0;
    r.mesh_volume = 6000.0;
    r.volume_delta_pct = -0.0123;
    r.notes = {"特征扫描: 1 个通孔、0 个盲孔候选、0 个外圆柱区域"};
    EXPECT_EQ(r.summary_lines(), (std::vector<std::string>{
                                     "✅ 已生成封闭 B-Rep 实体（12 个面）",
                                     "缝合容差: 0.0374166 · 耗时 1.2s",
                                     "体积: 6000（与网格偏差 -0.012%）",
                                     "特征扫描: 1 个通孔、0 个盲孔候选、0 个外圆柱区域",
                                 }));
    r.cyl_faces = 3;
    r.solid_volume = 123456.0;
    EXPECT_EQ(r.summary_lines()[0], "✅ 已生成封闭 B-Rep 实体（12 个面，含 3 个真圆柱面）");
    EXPECT_EQ(r.summary_lines()[2], "体积: 1.235e+05（与网格偏差 -0.012%）");
}

TEST(Export, StepAndIgesReadBackAsTheSameSolid) {
    ScratchDir dir;
    const ConvertResult r = mesh_to_solid(icosphere(2, 10.0));
    const std::string step = export_step(r.shape, dir.file("deep/er/part.step"));
    const std::string iges = export_iges(r.shape, dir.file("deep/part.igs"));
    EXPECT_NE(read_file(step).find("AUTOMOTIVE_DESIGN"), std::string::npos);

    STEPControl_Reader sr;
    ASSERT_EQ(sr.ReadFile(step.c_str()), IFSelect_RetDone);
    sr.TransferRoots();
    EXPECT_EQ(count(sr.OneShape(), TopAbs_SOLID), 1);
    EXPECT_NEAR(volume_of(sr.OneShape()), r.solid_volume, 1e-6 * r.solid_volume);

    IGESControl_Reader ir;
    ASSERT_EQ(ir.ReadFile(iges.c_str()), IFSelect_RetDone);
    ir.TransferRoots();
    EXPECT_EQ(count(ir.OneShape(), TopAbs_FACE), 320);
    EXPECT_GE(count(ir.OneShape(), TopAbs_SHELL), 1);  // B-rep entities, not loose surfaces
}

TEST(Export, UnwritablePlacesFailCleanly) {
    ScratchDir dir;
    const ConvertResult r = mesh_to_solid(box_mesh());
    const std::string blocker = dir.write("blocker", "a file where a directory should be");
    try {
        export_step(r.shape, blocker + "/sub/part.step");
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.kind(), "OutputError");
        EXPECT_NE(std::string(e.what()).find(blocker), std::string::npos);
    }
    // A directory in the way of the output: it stays, and no temporary file is left.
    std::filesystem::create_directory(dir.file("taken.igs"));
    EXPECT_THROW(export_iges(r.shape, dir.file("taken.igs")), ConversionError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.igs")));
    // Replacing an earlier file works and leaves only the target behind.
    dir.write("old.step", "earlier result");
    export_step(r.shape, dir.file("old.step"));
    EXPECT_NE(read_file(dir.file("old.step")).find("ISO-10303-21"), std::string::npos);
    const std::vector<std::filesystem::path> left(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(left.size(), 3u) << "no temporary file may stay behind";
}

namespace {

// Closed cylinder of radius r and height h about the z axis, `n` segments,
// welded and wound outward; caps fanned from their centres.
Mesh cylinder(int n, double r = 5.0, double h = 10.0, bool top = true) {
    Mesh m;
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            m.vertices.push_back({r * std::cos(a), r * std::sin(a), z * h});
        }
    m.vertices.push_back({0, 0, 0});
    m.vertices.push_back({0, 0, h});
    const int cb = 2 * n, ct = 2 * n + 1;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        m.faces.push_back({i, j, n + j});
        m.faces.push_back({i, n + j, n + i});
        m.faces.push_back({cb, j, i});
    }
    for (int i = 0; top && i < n; ++i) m.faces.push_back({ct, n + i, n + (i + 1) % n});
    return m;
}

// The faces from `first` on get vertices of their own, moved by `shift`:
// loose faces that only sewing can join to the rest.
Mesh loosen(const Mesh& m, std::size_t first, const Vec3& shift) {
    Mesh out = m;
    for (std::size_t f = first; f < out.faces.size(); ++f)
        for (int& v : out.faces[f]) {
            out.vertices.push_back(m.vertices[v] + shift);
            v = static_cast<int>(out.vertices.size()) - 1;
        }
    return out;
}

Mesh welded_pair(const Vec3& second_lo) {
    Mesh m = fixtures::join(box_mesh({0, 0, 0}, {10, 10, 10}), box_mesh(second_lo, second_lo + Vec3(10, 10, 10)));
    return merge_vertices(m);
}

// Two unit-cube bodies of 1000 each, closed on shared topology at the first
// rung: one 75 after the faces were built, no free or multiple edges.
void expect_two_solids_closed_at_first_rung(const ConvertResult& r, const Mesh& m,
                                            const std::vector<int>& progress, double tol) {
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.is_solid);
    EXPECT_TRUE(r.is_valid);
    EXPECT_EQ(r.solid_count, 2);
    EXPECT_EQ(r.free_edges, 0);
    EXPECT_EQ(r.multiple_edges, 0);
    EXPECT_NEAR(r.sew_tolerance, 0.0001 * mesh_diagonal(m), 1e-12);
    EXPECT_NEAR(r.solid_volume, 2000.0, tol);
    EXPECT_EQ(std::count(std::find(progress.begin(), progress.end(), 80), progress.end(), 75), 1);
    for (TopExp_Explorer ex(r.shape, TopAbs_SOLID); ex.More(); ex.Next())
        EXPECT_NEAR(volume_of(ex.Current()), 1000.0, tol);
}

}  // namespace

TEST(Reconstruction, BodiesTouchingAlongAnEdgeOrAtAVertexAreSeparateSolidsWithoutSewing) {
    // Edge: the two boxes share the edge x = y = 10 (four triangles on it).
    for (const Vec3& lo : {Vec3(10, 10, 0), Vec3(10, 10, 10)}) {
        const Mesh m = welded_pair(lo);
        std::vector<int> progress;
        const ConvertResult r = mesh_to_solid(m, "standard",
                                              [&](int p, const std::string&) { progress.push_back(p); });
        EXPECT_EQ(r.face_count, 12);
        expect_two_solids_closed_at_first_rung(r, m, progress, 1e-6);
    }
}

TEST(Reconstruction, AFinStaysOpenWithItsFreeEdges) {
    // A single triangle standing on an edge of a box: three faces on that
    // edge, which no pairing resolves; the ladder cannot close the fin.
    Mesh m = box_mesh({0, 0, 0}, {10, 10, 10});
    m.vertices.push_back({5, -10, 5});
    m.faces.push_back({0, 1, 8});
    const ConvertResult r = mesh_to_solid(m, "fine");
    EXPECT_FALSE(r.closed);
    EXPECT_FALSE(r.is_solid);
    EXPECT_GE(r.free_edges, 2);
    EXPECT_EQ(r.face_count, 13);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes.back().find("条自由边（破洞），未形成封闭外壳"), std::string::npos);
}

TEST(Reconstruction, LooseFacesAreSewnLocallyIntoTheirHole) {
    struct Case {
        const char* name;
        Mesh mesh;
        double volume;
    };
    const Mesh cyl = cylinder(48);
    const double cyl_volume = mesh_volume(cyl);
    // One loose triangle in a box; the top cap of a cylinder given as loose
    // triangles, all slightly off their hole (well inside the first rung).
    const std::vector<Case> cases = {
        {"box with one loose triangle", loosen(box_mesh(), 11, Vec3(1e-3, -2e-3, 1e-3)), 6000.0},
        {"cylinder with a loose cap", loosen(cylinder(48, 5.0, 10.0, true), 3 * 48, Vec3(0, 0, 5e-4)), cyl_volume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertResult r = mesh_to_solid(c.mesh);
        EXPECT_TRUE(r.closed);
        EXPECT_TRUE(r.is_solid);
        EXPECT_TRUE(r.is_valid);
        EXPECT_EQ(r.solid_count, 1);
        EXPECT_EQ(r.free_edges, 0);
        EXPECT_NEAR(r.sew_tolerance, 0.0001 * mesh_diagonal(c.mesh), 1e-12);
        EXPECT_NEAR(r.solid_volume, c.volume, 1e-3 * c.volume);
    }
}

TEST(Reconstruction, CylinderWithAnOpenEndStaysOneOpenShell) {
    const Mesh m = cylinder(64, 5.0, 10.0, false);
    std::vector<int> progress;
    const ConvertResult r = mesh_to_solid(m, "standard",
                                          [&](int p, const std::string&) { progress.push_back(p); });
    EXPECT_FALSE(r.closed);
    EXPECT_FALSE(r.is_solid);
    EXPECT_EQ(r.free_edges, 64);
    EXPECT_EQ(r.multiple_edges, 0);
    EXPECT_EQ(r.face_count, 3 * 64);
    EXPECT_EQ(count(r.shape, TopAbs_SHELL), 1);
    const auto sewing = std::find(progress.begin(), progress.end(), 80);
    EXPECT_EQ(std::count(sewing, progress.end(), 75), 4);  // every rung tried
    EXPECT_NEAR(r.sew_tolerance, 0.0001 * mesh_diagonal(m), 1e-12);   // ties keep the first
    ASSERT_EQ(r.notes.size(), 1u);
    char tol[32];
    std::snprintf(tol, sizeof tol, "%.6g", r.sew_tolerance);
    EXPECT_EQ(r.notes[0], std::string("最大容差 ") + tol + " 下仍有 64 条自由边（破洞），未形成封闭外壳");
}

namespace {

// Two 10 mm cubes touching face to face on x = 10, each tessellated on its
// own as a CAD mesher does for two touching faces: B's contact side is a fan
// about an inner point, and B's corners there sit `offset` away from A's
// (almost coincident: not welded).
Mesh cubes_meshed_apart(double offset) {
    Mesh b = box_mesh({10, 0, 0}, {20, 10, 10});
    b.faces.erase(b.faces.begin() + 8, b.faces.begin() + 10);  // the side x = 10
    for (int v : {0, 2, 4, 6}) b.vertices[v] += Vec3(offset, -offset, offset);
    b.vertices.push_back({10, 3, 6});  // off A's diagonal: no T-junction there
    for (const Tri& t : {Tri{0, 4, 8}, Tri{4, 6, 8}, Tri{6, 2, 8}, Tri{2, 0, 8}}) b.faces.push_back(t);
    return fixtures::soup(fixtures::join(box_mesh({0, 0, 0}, {10, 10, 10}), b));
}

}  // namespace

TEST(Reconstruction, BodiesMeshedApartWhereTheyTouchAreStillTwoSolidsWithoutSewing) {
    // Exactly coincident corners, and corners a little apart: the T-junction
    // repair splits edges at the near copies, which leaves edges of three
    // and more triangles; snapped at the repair's tolerance they pair again.
    for (double offset : {0.0, 1e-6, 1e-5}) {
        SCOPED_TRACE(offset);
        const RepairOutput repaired = repair_mesh(cubes_meshed_apart(offset));
        std::vector<int> progress;
        const ConvertResult r = mesh_to_solid(repaired.mesh, "standard",
                                              [&](int p, const std::string&) { progress.push_back(p); });
        expect_two_solids_closed_at_first_rung(r, repaired.mesh, progress, 1e-3);
    }
}

TEST(Reconstruction, SewingStopsWhenItsPartnerSearchExceedsTheBudget) {
    // Two triangles of a square, not sharing their diagonal: each search
    // step measures the two edges of the diagonal.
    auto add_faces = [](BRepBuilderAPI_Sewing& sewing) {
        const gp_Pnt a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
        sewing.Add(BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakePolygon(a, b, c, Standard_True).Wire(), true).Face());
        sewing.Add(BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakePolygon(a, c, d, Standard_True).Wire(), true).Face());
    };
    LocalSewing free_search(1e-6, INT64_MAX);
    add_faces(free_search);
    free_search.Perform();
    EXPECT_EQ(free_search.NbFreeEdges(), 4);
    ASSERT_GT(free_search.work(), 0);

    LocalSewing short_search(1e-6, free_search.work() - 1);
    add_faces(short_search);
    EXPECT_THROW(short_search.Perform(), SewingSearchTooLarge);
}

TEST(Reconstruction, SharedEdgesStayNotFreeWhenTheAnalysisRebuildsThem) {
    // A face sewn alone whose edge p0-p1 a face left out also uses, and
    // whose edge p1-p2 (5e-6) is below the analysis' small-edge limit
    // (1e-4 of the tolerance): gluing p1 and p2 rebuilds p0-p1, which must
    // still be taken for the shared edge it was.
    const gp_Pnt p0(0, 0, 0), p1(1, 0, 0), p2(1, 5e-6, 0), p3(1, 1, 0), p4(0, 1, 0);
    const TopoDS_Vertex v0 = BRepBuilderAPI_MakeVertex(p0), v1 = BRepBuilderAPI_MakeVertex(p1),
                        v2 = BRepBuilderAPI_MakeVertex(p2), v3 = BRepBuilderAPI_MakeVertex(p3),
                        v4 = BRepBuilderAPI_MakeVertex(p4);
    const TopoDS_Edge shared = BRepBuilderAPI_MakeEdge(v0, v1);
    BRepBuilderAPI_MakeWire wire(shared, BRepBuilderAPI_MakeEdge(v1, v2), BRepBuilderAPI_MakeEdge(v2, v3),
                                 BRepBuilderAPI_MakeEdge(v3, v4));
    wire.Add(BRepBuilderAPI_MakeEdge(v4, v0));
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire.Wire(), true);
    TopTools_MapOfShape shared_edges;
    shared_edges.Add(shared);
    LocalSewing sewing(0.1, INT64_MAX, shared_edges);
    sewing.Add(face);
    sewing.Perform();
    EXPECT_EQ(sewing.NbDegeneratedShapes(), 1);  // the small edge
    EXPECT_EQ(sewing.NbFreeEdges(), 3);          // neither the shared nor the small edge
}

TEST(Reconstruction, PartnerSearchThatExplodesEndsTheLadderWithANote) {
    // 39 loose triangles in a unit cube and one reaching out far along x:
    // the kernel's search for edge partners (best match, backtracking) grew
    // without end at the third rung and the conversion never finished.
    // With the far corner 20 times further out, the first rung is already
    // that large.
    const std::string file = read_file(std::string(CORVANE_REGRESSIONS) + "/convert/sewing-partner-search-on-a-stretched-soup");
    const Mesh soup = repair_mesh(read_stl(std::string_view(file).substr(1), "soup.stl")).mesh;
    Mesh farther = soup;
    Vec3& far = *std::max_element(farther.vertices.begin(), farther.vertices.end(),
                                  [](const Vec3& a, const Vec3& b) { return a.x() < b.x(); });
    ASSERT_EQ(far.x(), 247.0);
    far.x() = 4940.0;
    struct Case {
        const char* name;
        const Mesh& mesh;
        int rungs_tried;
        double stopped_at;  // relative tolerance of the rung whose search was too large
    } cases[] = {
        {"third rung", soup, 3, 0.002},
        {"first rung", farther, 1, 0.0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> progress;
        const ConvertResult r = mesh_to_solid(c.mesh, "standard",
                                              [&](int p, const std::string&) { progress.push_back(p); });
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 75), c.rungs_tried);
        EXPECT_FALSE(r.closed);
        const double diag = mesh_diagonal(c.mesh);
        if (c.rungs_tried == 1) {
            // Nothing could be sewn: the faces stay as built.
            EXPECT_EQ(r.sew_tolerance, 0.0);
            EXPECT_EQ(r.free_edges, boundary_edge_count(c.mesh));
            EXPECT_EQ(r.multiple_edges, 0);
        } else {
            EXPECT_GT(r.free_edges, 0);
            const double first = 0.0001 * diag, second = 0.0005 * diag;
            EXPECT_TRUE(r.sew_tolerance == first || r.sew_tolerance == second) << r.sew_tolerance;
        }
        ASSERT_FALSE(r.notes.empty());
        char tol[32];
        std::snprintf(tol, sizeof tol, "%.6g", c.stopped_at * diag);
        EXPECT_EQ(r.notes.front(), std::string("缝合容差 ") + tol + " 下自由边配对搜索超出上限，未再加大容差");
    }
}

TEST(Reconstruction, EdgesTheRingSharesWithFacesOutsideItAreNotFreeToTheSewing) {
    // A plate 10 x 10 x 0.1 of unit grid cells with one triangle missing at
    // its rim. Sewing the faces around the hole took the ring's outer edges
    // (shared with faces outside the ring) for free edges: from the third
    // rung on, whose tolerance spans the plate's thickness, it paired edges
    // of the top with edges of the rim, leaving an edge of three faces and
    // one free edge fewer, and that attempt was kept. Sewing every face finds
    // the 3 edges of the hole at every rung, and so must the local sewing.
    Mesh m = merge_vertices(fixtures::checkerboard_cube(10, true));
    for (Vec3& v : m.vertices) v.z() *= 0.01;
    const auto at_rim = std::find_if(m.faces.begin(), m.faces.end(), [&](const Tri& t) {
        const Vec3 c = (m.vertices[t[0]] + m.vertices[t[1]] + m.vertices[t[2]]) / 3.0;
        return c.z() > 0.09 && c.y() < 1.0 && c.x() > 4.0 && c.x() < 6.0;
    });
    ASSERT_NE(at_rim, m.faces.end());
    m.faces.erase(at_rim);
    const ConvertResult r = mesh_to_solid(m, "standard");
    EXPECT_EQ(r.free_edges, 3);
    EXPECT_EQ(r.multiple_edges, 0);
    EXPECT_NEAR(r.sew_tolerance, 0.0001 * mesh_diagonal(m), 1e-12);  // all rungs alike: the first is kept
}
