// The --unit option of the command line, from the parser to the exported file.

#include "convert_cli/cli_options.h"
#include "convert_cli/convert_cli.h"
#include "core/features/shape_validity.h"
#include "core/pipeline/pipeline.h"
#include "spine_fixtures.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <STEPControl_Reader.hxx>

#include <gtest/gtest.h>

#include <array>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The file read back in millimetres (the reader converts from the declared unit).
TopoDS_Shape read_step_mm(const std::string& path) {
    // Failures are recorded with EXPECT because ASSERT returns without a value and so cannot be
    // used in this function; after a failed read the transfer still runs.
    STEPControl_Reader r;
    EXPECT_EQ(r.ReadFile(path.c_str()), IFSelect_RetDone);
    r.TransferRoots();
    return r.OneShape();
}

std::array<double, 3> extents(const TopoDS_Shape& s) {
    Bnd_Box box;
    // The two false flags keep triangulation and shape tolerances out of the box, so the extents
    // come from the exact geometry and are not padded.
    BRepBndLib::AddOptimal(s, box, false, false);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return {x1 - x0, y1 - y0, z1 - z0};
}

}  // namespace

TEST(CliUnit, ChoicesPrefixesAndDefault) {
    struct Case {
        std::vector<std::string> args;
        LengthUnit unit;
    };
    // A value may follow a space or '=', and the option name may be shortened down to --u, before
    // or after -o.
    const Case cases[] = {
        {{"a.stl", "-o", "b.step"}, LengthUnit::Millimetre},
        {{"a.stl", "-o", "b.step", "--unit", "cm"}, LengthUnit::Centimetre},
        {{"a.stl", "-o", "b.step", "--unit=m"}, LengthUnit::Metre},
        {{"a.stl", "-o", "b.step", "--un", "in"}, LengthUnit::Inch},
        {{"a.stl", "--u=ft", "-o", "b.igs"}, LengthUnit::Foot},
        {{"a.stl", "-o", "b.step", "--unit", "mm"}, LengthUnit::Millimetre},
    };
    for (const Case& c : cases) {
        const CliParse p = parse_cli_options(c.args);
        ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.message;
        EXPECT_EQ(p.options.unit, c.unit) << c.args.back();
    }
}

TEST(CliUnit, UnknownUnitIsAUsageErrorListingTheChoices) {
    // Option names may be shortened but values must match exactly: 'inch' is not taken for 'in',
    // capitals are refused, and an empty string counts as a value and is reported as ''.
    for (const char* bad : {"inch", "MM", "", "km"}) {
        const CliParse p = parse_cli_options({"a.stl", "-o", "b.step", "--unit", bad});
        ASSERT_EQ(p.outcome, CliParse::Outcome::UsageError) << bad;
        // rfind with start 0 can match at position 0 alone, so this checks that the message begins
        // with the text and leaves open what follows it.
        EXPECT_EQ(p.message.rfind("用法错误: --unit 只能是 mm、cm、m、in 或 ft，而不是 '" + std::string(bad) + "'", 0), 0u)
            << p.message;
    }
    const CliParse missing = parse_cli_options({"a.stl", "-o", "b.step", "--unit"});
    EXPECT_EQ(missing.outcome, CliParse::Outcome::UsageError);
    EXPECT_EQ(run_convert_cli({"a.stl", "-o", "b.step", "--unit", "yards"}), 2);
}

TEST(CliUnit, HelpListsTheOption) {
    const CliParse p = parse_cli_options({"--help"});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Help);
    EXPECT_NE(p.message.find("--unit {mm,cm,m,in,ft} (=mm)"), std::string::npos) << p.message;
    EXPECT_NE(p.message.find("网格坐标的长度单位，写入 STEP/IGES 文件（坐标不缩放）"), std::string::npos);
}

TEST(CliUnit, ReachesTheExportedFile) {
    ScratchDir dir;
    const std::string stl = dir.write("box.stl", ascii_stl(box_mesh()));
    ASSERT_EQ(run_convert_cli({stl, "-o", dir.file("box.step"), "--no-features", "--unit", "cm"}), 0);
    // Read back in millimetres, 10 x 20 x 30 cm gives 6000 * 10^3 = 6,000,000 cubic millimetres;
    // if --unit were lost on the way, the result would be 6000.
    EXPECT_NEAR(_shape_volume(read_step_mm(dir.file("box.step"))), 6000.0 * 1000.0, 1e-6 * 6000.0 * 1000.0);
}

TEST(CliUnit, InchPartReadsBackAtTheSizeOfItsCadModel) {
    const std::string shared = CORVANE_SHARED_MESHES;
    if (!std::filesystem::exists(shared + "/featuretype.STL") || !std::filesystem::exists(shared + "/featuretype.STEP"))
        GTEST_SKIP() << "shared meshes absent";
    ScratchDir dir;
    run_conversion(shared + "/featuretype.STL", dir.file("featuretype.step"), "standard", std::nullopt, false, {},
                   LengthUnit::Inch);
    const std::array<double, 3> converted = extents(read_step_mm(dir.file("featuretype.step")));
    const std::array<double, 3> cad = extents(read_step_mm(shared + "/featuretype.STEP"));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(converted[k], cad[k], 1e-3 * cad[k]) << "axis " << k;
    // The comparison above is relative, so it would also pass if both files were read at the same
    // wrong scale; this bound, about 2 inches, rules that out.
    EXPECT_GT(cad[0], 50.0) << "the CAD model is in millimetres";
}
