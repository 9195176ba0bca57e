// The shared sample meshes, converted as a user would convert them.

#include "core/pipeline/pipeline.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "spine_fixtures.h"

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Converts sample meshes through the whole pipeline, reads the written files back with the
// kernel's own readers, and compares solids and volume. The closed meshes are held against figures
// measured on the repaired mesh, the featured ones against the conversion's own report. Tests skip
// when the samples are absent, and output goes to a ScratchDir made per test.
struct ReadBack {
    int solids = 0;
    double volume = 0.0;
};

// The STEP and IGES readers share the calls used here, so one body serves both. The roots must be
// transferred before OneShape has anything to return.
template <class Reader>
ReadBack read_back(const std::string& path) {
    Reader reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone) << path;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    ReadBack r;
    // The explorer visits occurrences, so a solid placed twice in the file counts twice.
    for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) ++r.solids;
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    // With the default density of one, the mass of the volume properties is the volume.
    r.volume = props.Mass();
    return r;
}

class ClosedSharedMesh : public ::testing::TestWithParam<std::string> {};

// A test's name made of a mesh file's path.
std::string test_name_of_file(const ::testing::TestParamInfo<std::string>& info) {
    // Test names may hold only letters, digits and underscores, so "truth/screw_a30.stl" becomes
    // "truth_screw_a30_stl". Two paths differing only in punctuation would collide, and names
    // within a suite must be unique.
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

}  // namespace

TEST_P(ClosedSharedMesh, ConvertsToAValidSolidWithTheMeshVolume) {
    if (!have_shared_meshes()) GTEST_SKIP() << "shared meshes not present";
    const std::string in = shared_mesh(GetParam());
    const Mesh repaired = repair_mesh(load_mesh(in)).mesh;
    // The reference figures come from the repaired mesh, while the conversion below starts again
    // from the file on disk.
    const MeshReport r = inspect(repaired);
    // An open mesh has no meaningful volume to compare with, so the test stops here instead of
    // continuing.
    ASSERT_TRUE(r.watertight) << "repair must close " << GetParam();
    ASSERT_GT(r.volume, 0.0);

    ScratchDir dir;
    std::vector<std::string> formats = {"step"};
    if (GetParam() != "counter.unitsmm.STL") formats.push_back("igs");  // the large one once is enough
    for (const std::string& fmt : formats) {
        const std::string out = dir.file("part." + fmt);
        const JsonMap rep = run_conversion(in, out, "standard", std::nullopt, false);
        EXPECT_TRUE(rep["convert"]["is_solid"].get<bool>()) << fmt;
        EXPECT_TRUE(rep["convert"]["is_valid"].get<bool>()) << fmt;
        EXPECT_EQ(rep["convert"]["solid_count"].get<long long>(), r.bodies) << fmt;
        const ReadBack back = fmt == "step" ? read_back<STEPControl_Reader>(out) : read_back<IGESControl_Reader>(out);
        // Only STEP must give back the solids as such. The volume is integrated over the faces, so
        // it is compared for IGES as well.
        if (fmt == "step") EXPECT_EQ(back.solids, r.bodies);
        // The tolerance is relative: a volume of 5000 may differ by 0.005. The check above that
        // the volume is positive keeps it above zero.
        EXPECT_NEAR(back.volume, r.volume, 1e-6 * r.volume) << fmt;
    }
}

// The file name tested in the body to skip IGES must match its spelling here exactly, or that mesh
// is exported twice.
INSTANTIATE_TEST_SUITE_P(Samples, ClosedSharedMesh,
                         ::testing::Values("featuretype.STL", "plate_holes.STL", "idler_riser.STL", "angle_block.STL",
                                           "1002_tray_bottom.STL", "counter.unitsmm.STL", "round.stl", "cylinder.stl",
                                           "multibody.stl", "busted.STL", "fandisk.obj", "openscad_example001.stl",
                                           "openscad_example005.stl", "mcad_nema17.stl"),
                         test_name_of_file);

TEST(SharedMeshes, LooseTrianglesAreExportedAsFaces) {
    if (!have_shared_meshes()) GTEST_SKIP() << "shared meshes not present";
    ScratchDir dir;
    for (const char* fmt : {"soup.step", "soup.iges"}) {
        const JsonMap rep = run_conversion(shared_mesh("soup.stl"), dir.file(fmt));
        EXPECT_FALSE(rep["convert"]["is_solid"].get<bool>());
        EXPECT_EQ(rep["convert"]["face_count"].get<long long>(), 100);
        // rfind from position 0 returns 0 only when the line begins with this text; what follows
        // the bracket is left open.
        EXPECT_EQ(rep["summary_lines"][0].get<std::string>().rfind("网格不封闭（", 0), 0u);
        // The notice may stand anywhere among the summary lines, but its text must match in full.
        bool not_closed_line = false;
        for (const auto& l : rep["summary_lines"])
            not_closed_line |= l.get<std::string>() == "⚠️ 未能完全闭合，已按面集/壳导出（STEP 仍可打开，但不是实体）";
        EXPECT_TRUE(not_closed_line);
        EXPECT_GT(std::filesystem::file_size(dir.file(fmt)), 0u);
    }
}

// With feature recognition on, the file holds the solids the report states:
// a feature step once handed back a valid closed shell, reported as a solid
// and written as an open shell (drilled-block_a24). The larger meshes take
// minutes with features on; bench_truth covers them.
class FeaturedSharedMesh : public ::testing::TestWithParam<std::string> {};

TEST_P(FeaturedSharedMesh, FileHoldsTheSolidsOfTheReport) {
    if (!have_shared_meshes()) GTEST_SKIP() << "shared meshes not present";
    ScratchDir dir;
    const std::string out = dir.file("part.step");
    const JsonMap rep = run_conversion(shared_mesh(GetParam()), out);
    const long long solids = rep["convert"]["solid_count"].get<long long>();
    // No solids must go with is_solid false, and one or more with true.
    EXPECT_EQ(rep["convert"]["is_solid"].get<bool>(), solids > 0);
    const ReadBack back = read_back<STEPControl_Reader>(out);
    EXPECT_EQ(back.solids, solids);
    // The absolute value keeps the tolerance from going negative; a reported volume of zero
    // demands an exact match.
    EXPECT_NEAR(back.volume, rep["convert"]["solid_volume"].get<double>(),
                1e-6 * std::abs(rep["convert"]["solid_volume"].get<double>()));
}

INSTANTIATE_TEST_SUITE_P(SamplesAndTruth, FeaturedSharedMesh,
                         ::testing::Values("featuretype.STL", "plate_holes.STL", "angle_block.STL", "multibody.stl",
                                           "mcad_nema17.stl", "truth/drilled-block_a24.stl",
                                           "truth/drilled-block_a12.stl", "truth/slotted-block_a24.stl",
                                           "truth/featured-block_a24.stl", "truth/mal_ecrou_a15.stl",
                                           "truth/rounded-cube_a15.stl", "truth/screw_a30.stl"),
                         test_name_of_file);
