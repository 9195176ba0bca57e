// The feature stage on real parts from the shared sample folder (skipped when
// the folder is absent).

#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/brep/brep_walk.h"
#include "core/features/survey_count.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/feature_stage.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <STEPControl_Reader.hxx>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kShared = CORVANE_SHARED_MESHES;

struct Converted {
    Mesh mesh;
    ConvertResult faceted;
    ConvertResult result;
};

// The hole steps only: what these parts are checked for is their holes.
Converted convert(const std::string& name) {
    Converted c;
    c.mesh = repair_mesh(load_mesh((kShared / name).string())).mesh;
    c.faceted = mesh_to_solid(c.mesh);
    c.result = c.faceted;
    const FeatureSteps all = default_feature_steps();
    _apply_feature_recognition(c.result, c.mesh, c.result.sew_tolerance, {}, {all.through_holes, all.blind_holes});
    return c;
}

std::vector<double> step_cylinder_radii(const fs::path& file) {
    STEPControl_Reader reader;
    EXPECT_EQ(reader.ReadFile(file.string().c_str()), IFSelect_RetDone) << file;
    reader.TransferRoots();
    std::vector<double> radii;
    for (const TopoDS_Face& f : iter_faces(reader.OneShape())) {
        BRepAdaptor_Surface s(f);
        if (s.GetType() == GeomAbs_Cylinder) radii.push_back(s.Cylinder().Radius());
    }
    return radii;
}

TEST(FeatShared, PartsGetTheirHolesRebuilt) {
    if (!fs::is_directory(kShared)) GTEST_SKIP() << "no shared meshes";
    struct Case {
        const char* file;
        int cylinders;
    };
    // Holes left as facets: counterbores and countersinks (their floors are
    // not flat discs), holes whose far end opens on a faceted curved wall,
    // and mouths of different radii paired within the 0.1 floor of the
    // pairing tolerance, whose rebuild fails the volume gate.
    const Case cases[] = {{"plate_holes.STL", 1},      {"idler_riser.STL", 0}, {"angle_block.STL", 0},
                          {"1002_tray_bottom.STL", 22}, {"mcad_nema17.stl", 4}};
    for (const Case& c : cases) {
        if (!fs::exists(kShared / c.file)) continue;
        const Converted conv = convert(c.file);
        ASSERT_TRUE(conv.faceted.is_solid) << c.file;
        EXPECT_EQ(conv.result.cyl_faces, c.cylinders) << c.file;
        EXPECT_TRUE(BRepCheck_Analyzer(conv.result.shape).IsValid()) << c.file;
        EXPECT_LE(std::abs(conv.result.solid_volume - conv.faceted.solid_volume),
                  0.01 * std::abs(conv.faceted.solid_volume))
            << c.file;
    }
}

TEST(FeatShared, RebuiltRadiiMatchTheCadModel) {
    // featuretype.STL is the tessellation of featuretype.STEP, both in inches;
    // the reader gives the CAD model in millimetres.
    const fs::path stl = kShared / "featuretype.STL", cad = kShared / "featuretype.STEP";
    if (!fs::exists(stl) || !fs::exists(cad)) GTEST_SKIP() << "no shared meshes";
    const Converted conv = convert("featuretype.STL");
    ASSERT_GE(conv.result.cyl_faces, 1);

    const fs::path out = fs::temp_directory_path() / "corvane_feat_featuretype.step";
    export_step(conv.result.shape, out.string());
    const std::vector<double> ours = step_cylinder_radii(out);
    fs::remove(out);
    std::vector<double> truth = step_cylinder_radii(cad);
    ASSERT_FALSE(truth.empty());
    ASSERT_EQ(static_cast<long long>(ours.size()), conv.result.cyl_faces);
    for (double r : ours) {
        double best = 1e300;
        for (double t : truth) best = std::min(best, std::abs(r - t / 25.4) / (t / 25.4));
        EXPECT_LT(best, 1e-6) << "radius " << r;
    }
}

}  // namespace
}  // namespace corvane
