// The feature survey: its four counts on reconstructed solids, and its place
// in the conversion report and notes.

#include "core/brep/brep_walk.h"
#include "core/features/blind_holes.h"
#include "core/features/survey.h"
#include "core/features/through_holes.h"
#include "core/pipeline/pipeline.h"
#include "mesh/mesh_measure.h"
#include "spine_fixtures.h"
#include "test_features_fixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace testfx;

JsonMap counts(long long inner, long long through, long long blind, long long regions) {
    JsonMap m = JsonMap::object();
    m["inner_rings"] = inner;
    m["through_holes"] = through;
    m["blind_candidates"] = blind;
    m["cylinder_regions"] = regions;
    return m;
}

// A plate of 20 mm cells, 12 mm thick: holes of r 5 in 24 facets (their walls
// are cylinder regions of the mesh too), blind ones 6 deep.
Mesh holes_plate() {
    const CellSpec through{Cell::Through, 5, 24};
    const CellSpec blind{Cell::BlindFlat, 5, 24, 6};
    return plate_mesh(5, 1, 20, 12, {through, blind, through, blind, through});
}

// A through hole whose bottom mouth is wider (r 5 at the top, 6 below).
Mesh flared_hole_plate() {
    Mesh m = plate_mesh(1, 1, 20, 12, {CellSpec{Cell::Through, 5, 24}});
    const Vec3 c(10, 10, 0);
    for (Vec3& v : m.vertices)
        if (v.z() == 0.0 && std::abs((v - c).norm() - 5.0) < 1e-9) v = c + (v - c) * 1.2;
    return m;
}

TEST(FeatureSurvey, CountsOnReconstructedSolids) {
    const struct {
        const char* name;
        Mesh mesh;
        JsonMap expected;
    } cases[] = {
        {"box", fixtures::box(Vec3::Zero(), Vec3(10, 20, 30)), counts(0, 0, 0, 0)},
        {"three through, two blind", holes_plate(), counts(8, 3, 2, 5)},
        // Mouth radii 5 and 6: no pair, both mouths are blind candidates.
        {"flared through hole", flared_hole_plate(), counts(2, 0, 2, 0)},
        // The rims of a disc are outer loops; its wall is one region.
        {"disc", prism_mesh(ngon(0, 0, 10, 32), 0, 4), counts(0, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertResult cr = mesh_to_solid(c.mesh);
        ASSERT_TRUE(cr.is_solid);
        const JsonMap survey = survey_features(cr.shape, c.mesh, mesh_diagonal(c.mesh), cr.sew_tolerance);
        EXPECT_EQ(survey, c.expected);
        // The keys in their fixed order.
        std::vector<std::string> keys;
        for (const auto& item : survey.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"inner_rings", "through_holes", "blind_candidates", "cylinder_regions"}));
    }
}

TEST(FeatureSurvey, FailingRegionDetectionOnlyZeroesItsCount) {
    const Mesh plate = holes_plate();
    const ConvertResult cr = mesh_to_solid(plate);
    ASSERT_TRUE(cr.is_solid);
    Mesh broken = plate;
    broken.faces[0][0] = static_cast<int>(broken.vertices.size()) + 5;  // detection throws
    EXPECT_EQ(survey_features(cr.shape, broken, mesh_diagonal(plate), cr.sew_tolerance), counts(8, 3, 2, 0));
}

// The survey and the hole steps share one detection of the loops: with it,
// the same counts and the same holes as each step finding its own; loops
// found on another shape, or with another diagonal, are not used.
TEST(FeatureSurvey, SharedLoopsGiveWhatEachStepFindsAlone) {
    const Mesh plate = holes_plate();
    const ConvertResult cr = mesh_to_solid(plate);
    ASSERT_TRUE(cr.is_solid);
    const double diag = mesh_diagonal(plate), tol = cr.sew_tolerance;
    const HoleLoops loops = find_hole_loops(cr.shape, diag);
    EXPECT_TRUE(loops.serves(cr.shape, diag));
    EXPECT_EQ(survey_features(loops, detect_cylinder_regions(plate).size()),
              survey_features(cr.shape, plate, diag, tol));

    const HoleLoops other = find_hole_loops(mesh_to_solid(fixtures::box()).shape, diag);
    EXPECT_FALSE(other.serves(cr.shape, diag));
    EXPECT_FALSE(loops.serves(cr.shape, 2 * diag));
    const ReplacerResult alone = replace_circular_holes(cr.shape, diag, tol);
    ASSERT_EQ(alone.count, 3);
    for (const HoleLoops* known : {&loops, &other}) {
        const ReplacerResult r = replace_circular_holes(cr.shape, diag, tol, {}, known);
        EXPECT_EQ(r.count, alone.count);
        EXPECT_EQ(r.notes, alone.notes);
        EXPECT_EQ(iter_faces(r.shape).size(), iter_faces(alone.shape).size());
    }
    const ReplacerResult blind_alone = replace_blind_holes(cr.shape, diag, tol);
    const ReplacerResult blind_shared = replace_blind_holes(cr.shape, diag, tol, {}, &loops);
    EXPECT_EQ(blind_shared.count, blind_alone.count);
    EXPECT_EQ(blind_shared.notes, blind_alone.notes);
}

// ---------------------------------------------------------------------------
// In the conversion report.

TEST(FeatureSurvey, ReportMapAndNoteHeadTheFeatureNotesOnlyWithRecognitionOn) {
    testing::ScratchDir dir;
    const std::string in = dir.write("plate.stl", testing::ascii_stl(holes_plate()));

    const JsonMap on = run_conversion(in, dir.file("on.step"), "standard", std::nullopt, true, {});
    // The exact reconstruction already made the holes cylinders: the survey
    // of what is left finds no polygonal rings; the regions are the mesh's.
    ASSERT_TRUE(on["convert"].contains("exact_surfaces"));
    EXPECT_EQ(on["survey"], counts(0, 0, 0, 5));
    EXPECT_EQ(on["convert"]["survey"], on["survey"]);
    // The fixed reconstruction lines (status, tolerance, volume and, for an
    // invalid solid, the warning) come first, then the survey line.
    const std::vector<std::string> notes = on["convert"]["notes"];
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], "特征扫描: 0 个通孔、0 个盲孔候选、5 个外圆柱区域");
    const std::vector<std::string> lines = on["summary_lines"];
    const std::size_t fixed = on["convert"]["is_valid"].get<bool>() ? 3 : 4;
    const std::size_t repair_notes = on["repair"]["notes"].size();
    ASSERT_GT(lines.size(), repair_notes + fixed);
    EXPECT_EQ(lines[repair_notes + fixed], notes[0]);

    const JsonMap off = run_conversion(in, dir.file("off.step"), "standard", std::nullopt, false, {});
    EXPECT_EQ(off["survey"], JsonMap::object());
    EXPECT_EQ(off["convert"]["survey"], JsonMap::object());
    for (const std::string& line : off["summary_lines"]) EXPECT_EQ(line.find("特征扫描"), std::string::npos);
}

}  // namespace
}  // namespace corvane
